#include "catalogue/ArtistPicture.h"
#include "catalogue/ArtistPictureCache.h"
#include "catalogue/AssetPaths.h"
#include "service/api/ArtistRecords.h"
#include "service/api/CatalogueIds.h"
#include "editor/EditorIcons.h"
#include "editor/LarkhelmProcessorEditor.h"
#include "look/Palette.h"
#include "processor/LarkhelmProcessor.h"
#include "service/storage/SettingsStore.h"

using MenuItem = LarkhelmProcessorEditor::ArtistDropdown::ArtistMenuItem;

MenuItem::ArtistMenuItem (juce::ValueTree m, LarkhelmProcessor& p)
    : juce::PopupMenu::CustomComponent (false),
      processor (p),
      model (m)
{
    setTooltip (model[ids::bio].toString());

    // The window's play icon; its bright variant shows the press.
    const auto normal = larkhelm::editorIcons::createPlayIcon (false);
    const auto pressed = larkhelm::editorIcons::createPlayIcon (true);
    playButton.setImages (normal.get(), nullptr, pressed.get());

    playButton.setColour (juce::TextButton::buttonColourId, palette::clearColour);
    playButton.setColour (juce::TextButton::buttonOnColourId, palette::clearColour);
    addAndMakeVisible (playButton);

    // The keyboard: Up and Down move from row to row, Return or Space choose the row, Tab
    // goes to its play button and on to the next row. A click moves no keyboard focus, so
    // the outlines show only to someone using the keys.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    setHasFocusOutline (true);
    playButton.setMouseClickGrabsKeyboardFocus (false);
    playButton.setHasFocusOutline (true);

    // The row's highlight follows the mouse onto the play button and off it again.
    playButton.addMouseListener (this, false);

    playButton.onClick = [this] {
        const auto clip = larkhelm::clipFile (model, larkhelm::assetCacheFolder (processor.getSettings()));

        // A clip the downloader has not fetched yet plays nothing; a cached one that
        // cannot be played is removed, so that the next pass fetches it again.
        if (clip.has_value() && clip->existsAsFile() && ! processor.togglePreview (*clip))
            clip->deleteFile();
    };
}

void MenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    // The least a row needs: a picture box as wide as the row is tall, the name and the
    // play button. The chooser makes its popup as wide as itself, so rows are usually wider.
    idealWidth = minimumWidth;
    idealHeight = 60;
}

void MenuItem::paint (juce::Graphics& g)
{
    g.fillAll (palette::panelBackground);

    if (isMouseOver (true) || hasKeyboardFocus (true))
        g.fillAll (palette::basePurple.withAlpha (0.5f));

    g.setColour (palette::textLavender);
    g.drawText (model[ids::artistName].toString(), getLocalBounds(), juce::Justification::centred, true);

    // The mark: an empty box, a filled one with a tick when marked, faint when four others are.
    const auto& document = processor.getDocument();
    const auto marked = document.isMarked (larkhelm::artistIdOf (model));
    const auto full = document.getContents().markedArtistIds.size() >= larkhelm::maxMarkedArtists;
    const auto markBox = getMarkArea().withSizeKeepingCentre (18, 18).toFloat();

    if (marked)
    {
        g.setColour (palette::accentMagenta);
        g.fillRoundedRectangle (markBox, 3.0f);

        juce::Path tick;
        tick.startNewSubPath (markBox.getX() + 4.0f, markBox.getCentreY());
        tick.lineTo (markBox.getX() + 7.5f, markBox.getBottom() - 4.5f);
        tick.lineTo (markBox.getRight() - 4.0f, markBox.getY() + 4.5f);
        g.setColour (juce::Colours::white);
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else
    {
        g.setColour (full ? palette::faintLavender : palette::labelLavender);
        g.drawRoundedRectangle (markBox.reduced (0.5f), 3.0f, 1.5f);
    }

    const juce::Rectangle<int> box (10, 5, getWidth() / 4, getHeight() - 10);

    // Only what the cache already holds is drawn; a picture decoded later repaints the row.
    if (! thumbnail.isValid())
    {
        const auto size = larkhelm::physicalPictureBox (g, box);
        thumbnail = larkhelm::findArtistPicture (model, larkhelm::assetCacheFolder (processor.getSettings()), larkhelm::protectedCacheNames(), *pictures, size.getWidth(), size.getHeight(), *this);
    }

    if (thumbnail.isValid())
        g.drawImageWithin (thumbnail, box.getX(), box.getY(), box.getWidth(), box.getHeight(), juce::RectanglePlacement::onlyReduceInSize);
}

void MenuItem::resized()
{
    const auto h = getHeight();
    playButton.setBounds (getWidth() - h - 15, 15, h - 30, h - 30);
}

juce::Rectangle<int> MenuItem::getMarkArea() const
{
    // Right of the play button, to the row's edge.
    return getLocalBounds().removeFromRight (40);
}

void MenuItem::toggleMark()
{
    processor.getDocument().toggleMark (larkhelm::artistIdOf (model));

    // Every row, since the fifth row's box shows whether it can still be marked.
    if (auto* parent = getParentComponent())
        if (auto* menu = parent->getParentComponent())
            menu->repaint();

    repaint();
}

void MenuItem::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the play button stay with the button, and presses on the mark mark;
    // the popup stays open for both.
    if (e.originalComponent != this)
        return;

    if (getMarkArea().contains (e.getPosition()))
        return toggleMark();

    triggerMenuItem();
}

// The highlight is drawn when the mouse comes or goes, not on every frame.
void MenuItem::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void MenuItem::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

bool MenuItem::keyPressed (const juce::KeyPress& key)
{
    const auto step = key == juce::KeyPress (juce::KeyPress::downKey) ? 1 : key == juce::KeyPress (juce::KeyPress::upKey) ? -1
                                                                                                                          : 0;

    if (step != 0)
    {
        if (onMove != nullptr)
            onMove (*this, step);

        return true;
    }

    if (key != juce::KeyPress (juce::KeyPress::spaceKey) && key != juce::KeyPress (juce::KeyPress::returnKey))
        return false;

    // Return on the play button is the button's own; Space comes here from it. On the
    // row, Space marks it for rendering with the others and Return chooses it alone.
    if (playButton.hasKeyboardFocus (false))
        playButton.triggerClick();
    else if (key == juce::KeyPress (juce::KeyPress::spaceKey))
        toggleMark();
    else
        triggerMenuItem();

    return true;
}

void MenuItem::focusGained (FocusChangeType)
{
    // The menu scrolls an item into view and highlights it through the item's focus action,
    // as it does for a screen reader moving through it; for items it does not trigger
    // itself there is no other way in.
    if (auto* menuItem = getParentComponent())
        if (auto* handler = menuItem->getAccessibilityHandler())
            handler->getActions().invoke (juce::AccessibilityActionType::focus);

    repaint();
}

void MenuItem::focusLost (FocusChangeType)
{
    repaint();
}

void MenuItem::focusOfChildComponentChanged (FocusChangeType cause)
{
    // The play button is part of the row: the row comes into view and lights up for it too.
    if (hasKeyboardFocus (true))
        focusGained (cause);
    else
        repaint();
}
