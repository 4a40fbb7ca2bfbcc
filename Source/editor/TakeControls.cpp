/*
 * Shows a recorder's state and lets its button start and stop takes. The button calls the
 * recorder, and the display follows the recorder's change messages through refresh(), which also
 * starts and stops the 30 Hz clock for time and meter. Without a recorder attached, it draws
 * nothing but the button and ignores presses.
 */
#include "editor/TakeControls.h"

#include "editor/WarningAlert.h"
#include "look/Palette.h"
#include "service/storage/TakeFile.h"

namespace
{
constexpr int buttonSize = 28;
constexpr int meterWidth = 60;
} // namespace

TakeControls::TakeControls()
{
    // Only the button takes clicks; the rest of the corner still opens the file dialog.
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (recordButton);
    recordButton.onClick = [this] { toggleRecording(); };
}

TakeControls::~TakeControls()
{
    // Takes this off the recorder's listeners, so an attached recorder must still exist here.
    attach (nullptr);
}

void TakeControls::attach (TakeRecorder* recorderToUse)
{
    if (recorder != nullptr)
        recorder->removeChangeListener (this);

    recorder = recorderToUse;

    if (recorder != nullptr)
        recorder->addChangeListener (this);

    // Picks up a take that was already active before attaching.
    refresh();
}

juce::String TakeControls::formatElapsed (double seconds)
{
    return larkhelm::takeTimeText (seconds);
}

void TakeControls::toggleRecording()
{
    if (recorder == nullptr)
        return;

    // An armed recorder that still waits for playback is active too, so a second press calls the
    // wait off.
    if (recorder->isActive())
    {
        recorder->stop();
        return;
    }

    const auto target = larkhelm::reserveTakeFile (juce::Time::getCurrentTime());

    if (! target.has_value() || ! recorder->arm (*target))
    {
        // The reserved file is removed when arming fails, so no file without a take stays behind.
        if (target.has_value())
            target->deleteFile();

        larkhelm::showWarningAlert ("Cannot Record", "The take cannot be written to the Takes folder");
    }
}

void TakeControls::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void TakeControls::refresh()
{
    const auto active = recorder != nullptr && recorder->isActive();
    recordButton.setRecording (active);

    if (active && ! isTimerRunning())
        startTimerHz (30);
    else if (! active)
    {
        stopTimer();
        // The next take's meter starts from zero.
        level = 0.0f;
    }

    repaint();
}

// At 30 ticks a second, a full-scale peak followed by silence reads 0.85, then 0.72, and drops
// below 0.01 after about a second.
void TakeControls::timerCallback()
{
    if (recorder == nullptr)
        return;

    // The meter falls back slowly, as a level meter's needle does.
    level = juce::jmax (recorder->takePeakLevel(), level * 0.85f);
    repaint();
}

void TakeControls::paint (juce::Graphics& g)
{
    if (recorder == nullptr || ! recorder->isActive())
        return;

    auto area = getLocalBounds().withTrimmedRight (buttonSize + 6);
    const auto armed = recorder->getState() == TakeRecorder::State::armed;

    // removeFromRight() also shrinks the area, which leaves the rest for the text. A level of 0.5
    // fills 30 of the 60 pixels, and a level above 1 is held at the full width.
    auto meter = area.removeFromRight (meterWidth).withSizeKeepingCentre (meterWidth, 6).toFloat();
    g.setColour (palette::trackViolet);
    g.fillRoundedRectangle (meter, 3.0f);
    g.setColour (level >= 0.99f ? palette::recordRed : palette::accentMagenta);
    g.fillRoundedRectangle (meter.withWidth (meter.getWidth() * juce::jlimit (0.0f, 1.0f, level)), 3.0f);

    g.setColour (palette::textLavender);
    g.drawText (armed ? "Waiting for playback" : formatElapsed (recorder->getElapsedSeconds()),
                area.withTrimmedRight (6), juce::Justification::centredRight, true);
}

void TakeControls::resized()
{
    recordButton.setBounds (getWidth() - buttonSize, (getHeight() - buttonSize) / 2, buttonSize, buttonSize);
}
