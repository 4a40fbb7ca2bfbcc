/*
 * Draws one render of the list and turns presses on it into callbacks or processor calls. show()
 * is where new state comes in: it derives the status and details texts, returns early when nothing
 * visible has changed, and otherwise stores everything, sets which children are visible and
 * repaints. paint() then works from that stored state and looks up the artist's picture itself,
 * while showPlayPosition() moves the waveform's line without touching the rest. paint() and
 * resized() must keep the same left-hand arithmetic, because the status text and the result's
 * buttons share one starting point.
 */
#include "editor/RenderRow.h"

#include "catalogue/ArtistPicture.h"
#include "catalogue/AssetPaths.h"
#include "catalogue/ServiceSession.h"
#include "editor/EditorIcons.h"
#include "look/Palette.h"
#include "processor/LarkhelmProcessor.h"
#include "service/api/ArtistRecords.h"
#include "service/api/CatalogueIds.h"
#include "service/storage/SettingsStore.h"
#include "service/track/RenderRowText.h"

namespace
{
constexpr int pictureSize = 48;
constexpr int margin = 8;
constexpr int textWidth = 130;
constexpr int buttonSize = 28;
} // namespace

RenderRow::RenderRow (LarkhelmProcessor& p) : processor (p)
{
    const auto play = larkhelm::editorIcons::createPlayIcon (false);
    const auto playingIcon = larkhelm::editorIcons::createPlayIcon (true);
    // DrawableButton copies the images it is given, so the local icons may go at the end of the
    // constructor. The fifth image is the one for the toggled-on state.
    playButton.setImages (play.get(), nullptr, nullptr, nullptr, playingIcon.get());
    // A press must not flip the icon by itself: show() sets the toggle state from what really
    // plays, so a result that fails to start keeps its play icon.
    playButton.setClickingTogglesState (false);
    playButton.onClick = [this] {
        if (onPlay != nullptr)
            onPlay (render.key);
    };

    const auto page = larkhelm::editorIcons::createPageIcon();
    dragButton.setImages (page.get());
    // An external drag has to start while the mouse button is still held; a click on release would
    // come too late.
    dragButton.setTriggeredOnMouseDown (true);
    dragButton.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    dragButton.setTooltip ("Drag the result onto a track");
    dragButton.onClick = [this] {
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ render.result.getFullPathName() }, true);
    };

    const auto folder = larkhelm::editorIcons::createFolderIcon();
    revealButton.setImages (folder.get());
    revealButton.setTooltip ("Show the result in the file manager");
    revealButton.onClick = [this] { render.result.revealToUser(); };

    for (auto* button : { &cancelButton, &removeButton })
    {
        button->setColour (juce::TextButton::buttonColourId, palette::trackViolet);
        button->setColour (juce::TextButton::textColourOffId, palette::textLavender);
    }

    // The key is read at the press, not captured here, because the list reuses a row for other
    // renders. Unlike Play and Remove, Cancel goes straight to the processor.
    cancelButton.onClick = [this] { processor.cancelRender (render.key); };
    removeButton.setTooltip ("Take the render off the list; its file stays where it is");
    removeButton.onClick = [this] {
        if (onRemove != nullptr)
            onRemove (render.key);
    };

    // The casts give the braced list a single element type. The children are added hidden, and
    // updateVisibility() shows the right ones after the first show() that brings a change.
    for (juce::Component* child : { (juce::Component*) &playButton, (juce::Component*) &dragButton, (juce::Component*) &revealButton,
                                    (juce::Component*) &cancelButton, (juce::Component*) &removeButton, (juce::Component*) &waveform })
        addChildComponent (child);

    // The list takes the keys for its rows; a click between the buttons selects the row.
    setWantsKeyboardFocus (false);
}

RenderRow::~RenderRow() = default;

void RenderRow::show (const larkhelm::RenderRecord& newRender, RenderProgress progress, bool isSelected, bool isPlaying)
{
    // The disk is asked on each call, so a result deleted meanwhile loses its buttons and waveform
    // at the next show().
    const auto exists = newRender.state == larkhelm::RenderState::done && newRender.result.existsAsFile();
    const auto newStatus = newRender.isRunning() ? larkhelm::renderProgressText (progress) : larkhelm::renderStatusText (newRender, exists);
    const auto newDetails = larkhelm::renderDetailsText (newRender, juce::Time::getCurrentTime());

    // The list calls this for its rows at each content update, so unchanged rows stop here without
    // a repaint. Progress counts only through its text: two values that give the same text are the
    // same to the row. The details text is made with the current time, so it is compared as well,
    // not only the record.
    if (newRender == render && newStatus == statusText && newDetails == detailsText && isSelected == selected && isPlaying == playing
        && exists == resultReady)
        return;

    render = newRender;
    statusText = newStatus;
    detailsText = newDetails;
    selected = isSelected;
    playing = isPlaying;
    resultReady = exists;

    // A notification would run onClick, and with it onPlay, in the middle of a refresh.
    playButton.setToggleState (playing, juce::dontSendNotification);
    // An empty file clears the waveform; setFile() ignores a file it already has, so nothing is
    // read again.
    waveform.setFile (resultReady ? render.result : juce::File());

    if (! playing)
        waveform.showPosition (std::nullopt);

    updateVisibility();
    repaint();
}

void RenderRow::showPlayPosition (std::optional<double> seconds)
{
    waveform.showPosition (seconds);
}

// Exactly one of Cancel and Remove is visible after this, which lets them share their bounds and
// lets paint() take either one as the right edge of the status text.
void RenderRow::updateVisibility()
{
    const auto running = render.isRunning();
    playButton.setVisible (resultReady);
    dragButton.setVisible (resultReady);
    revealButton.setVisible (resultReady);
    waveform.setVisible (resultReady);
    cancelButton.setVisible (running);

    // A render that runs is cancelled first: only then can it leave the list.
    removeButton.setVisible (! running);
}

void RenderRow::paint (juce::Graphics& g)
{
    g.fillAll (selected ? palette::basePurple.withAlpha (0.6f) : palette::panelBackground);
    g.setColour (palette::editorBackground);
    g.drawHorizontalLine (getHeight() - 1, 0.0f, (float) getWidth());

    const juce::Rectangle<int> box (margin, (getHeight() - pictureSize) / 2, pictureSize, pictureSize);

    // As the chooser draws it: only what the cache holds; a decode that finishes repaints the row.
    if (pictureFor != render.artistId || ! picture.isValid())
    {
        // A valid picture is kept until the artist id changes, as it does when the row is reused.
        // An invalid one is looked up again at each paint, so one that is not there yet appears on
        // a later repaint.
        pictureFor = render.artistId;
        const auto record = larkhelm::findArtistById (processor.getSession().getCatalogue().getChildWithName (ids::models), render.artistId);
        const auto size = larkhelm::physicalPictureBox (g, box);
        picture = record.isValid() ? larkhelm::findArtistPicture (record, larkhelm::assetCacheFolder (processor.getSettings()),
                                                                  larkhelm::protectedCacheNames(), *pictures, size.getWidth(), size.getHeight(), *this)
                                   : juce::Image();
    }

    if (picture.isValid())
    {
        g.drawImageWithin (picture, box.getX(), box.getY(), box.getWidth(), box.getHeight(), juce::RectanglePlacement::centred);
    }
    else
    {
        g.setColour (palette::trackViolet);
        g.fillRoundedRectangle (box.toFloat(), 4.0f);
    }

    const auto textX = box.getRight() + margin;
    g.setColour (palette::textLavender);
    g.setFont (juce::FontOptions (15.0f));
    g.drawText (render.artistName, textX, 10, textWidth, 20, juce::Justification::centredLeft, true);
    g.setColour (palette::labelLavender);
    g.setFont (juce::FontOptions (12.0f));
    g.drawText (detailsText, textX, 32, textWidth, 18, juce::Justification::centredLeft, true);

    if (statusText.isNotEmpty())
    {
        const auto statusX = textX + textWidth + margin;
        // In a row 500 wide the button starts at 428, so the text runs from 202 to 420. In a very
        // narrow row the width is held at 0 instead of going negative.
        const auto right = (cancelButton.isVisible() ? cancelButton.getX() : removeButton.getX()) - margin;
        g.setColour (render.state == larkhelm::RenderState::failed ? palette::accentMagenta : palette::textLavender);
        g.setFont (juce::FontOptions (13.0f));
        g.drawFittedText (statusText, statusX, 4, juce::jmax (0, right - statusX), getHeight() - 8, juce::Justification::centredLeft, 3);
    }
}

void RenderRow::resized()
{
    const auto y = (getHeight() - buttonSize) / 2;
    // This gives 8 + 48 + 8 + 130 + 8 = 202, the same x as the status text in paint(). The three
    // buttons then stand at 202, 234 and 266, and the waveform starts at 300.
    auto x = margin + pictureSize + margin + textWidth + margin;

    removeButton.setBounds (getWidth() - 64 - margin, y, 64, buttonSize);
    cancelButton.setBounds (getWidth() - 64 - margin, y, 64, buttonSize);

    for (auto* button : { &playButton, &dragButton, &revealButton })
    {
        button->setBounds (x, y, buttonSize, buttonSize);
        x += buttonSize + 4;
    }

    waveform.setBounds (x + 2, y, juce::jmax (0, removeButton.getX() - margin - x - 2), buttonSize);
}

// The buttons take their own clicks, but the waveform intercepts none, so a press on it also
// selects the row.
void RenderRow::mouseDown (const juce::MouseEvent&)
{
    if (onSelect != nullptr)
        onSelect (render.key);
}
