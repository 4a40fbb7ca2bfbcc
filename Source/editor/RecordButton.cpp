/*
 * A round button that shows a red dot when idle and a red square while recording. It does not
 * change state on a click: its owner calls setRecording(), which updates title, tooltip and
 * picture together.
 */
#include "editor/RecordButton.h"

#include "look/Palette.h"

RecordButton::RecordButton()
    : juce::Button ("Record")
{
    setTitle ("Record");
    setTooltip ("Record");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void RecordButton::setRecording (bool isRecording)
{
    // Repeated calls with the same state cost no repaint.
    if (recording == isRecording)
        return;

    recording = isRecording;
    const auto title = recording ? "Stop Recording" : "Record";
    setTitle (title);
    setTooltip (title);
    repaint();
}

void RecordButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    // At 32 by 32 the disc is 30 wide, the square 12 and the dot 16.8.
    const auto bounds = getLocalBounds().toFloat().reduced (1.0f);
    const auto red = isButtonDown ? palette::recordRed.darker (0.3f)
                   : isMouseOver  ? palette::recordRed.brighter (0.2f)
                                  : palette::recordRed;

    g.setColour (palette::basePurple);
    g.fillEllipse (bounds);
    g.setColour (palette::faintLavender);
    g.drawEllipse (bounds, 1.0f);

    g.setColour (red);

    if (recording)
        g.fillRoundedRectangle (bounds.withSizeKeepingCentre (bounds.getWidth() * 0.4f, bounds.getHeight() * 0.4f), 2.0f);
    else
        g.fillEllipse (bounds.reduced (bounds.getWidth() * 0.22f));
}
