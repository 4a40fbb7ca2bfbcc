/*
 * Lists the document's renders by key and keeps rows, selection and playback marks in step with
 * them. Change messages lead to refresh(), which rebuilds the keys and updates the list box; that
 * calls refreshComponentForRow(), where each row gets its record, progress and playing mark. Rows
 * and keyboard both start and stop results through playRow() and removeRow(). followPlayback()
 * starts the clock, and timerCallback() moves the line until nothing plays. While hidden the list
 * ignores change messages, so visibilityChanged() has to catch up.
 */
#include "editor/RendersList.h"

#include "look/Palette.h"
#include "processor/LarkhelmProcessor.h"

namespace
{
constexpr int rowHeight = 64;
constexpr int headerHeight = 44;
constexpr int positionHz = 30;
} // namespace

RendersList::RendersList (LarkhelmProcessor& p) : processor (p)
{
    setOpaque (true);

    addAndMakeVisible (backButton);
    backButton.setColour (juce::TextButton::buttonColourId, palette::trackViolet);
    backButton.setColour (juce::TextButton::textColourOffId, palette::textLavender);
    backButton.onClick = [this] {
        if (onBack != nullptr)
            onBack();
    };

    addAndMakeVisible (listBox);
    listBox.setModel (this);
    listBox.setRowHeight (rowHeight);
    listBox.setColour (juce::ListBox::backgroundColourId, palette::editorBackground);
    listBox.setOutlineThickness (0);
    listBox.setWantsKeyboardFocus (true);

    processor.getDocument().addChangeListener (this);
    processor.getRenderer().addChangeListener (this);
    refresh();
}

RendersList::~RendersList()
{
    stopTimer();
    processor.getRenderer().removeChangeListener (this);
    processor.getDocument().removeChangeListener (this);
    // Members go in reverse order, so keys is destroyed before listBox; without its model the box
    // cannot ask for rows in between.
    listBox.setModel (nullptr);
}

void RendersList::paint (juce::Graphics& g)
{
    g.fillAll (palette::editorBackground);
    g.setColour (palette::textLavender);
    g.setFont (juce::FontOptions (18.0f));
    g.drawText ("Renders", 0, 0, getWidth(), headerHeight, juce::Justification::centred, true);

    if (keys.isEmpty())
    {
        g.setColour (palette::labelLavender);
        g.setFont (juce::FontOptions (14.0f));
        g.drawText ("No renders yet", listBox.getBounds(), juce::Justification::centred, true);
    }
}

void RendersList::resized()
{
    backButton.setBounds (12, 8, 64, 28);
    listBox.setBounds (getLocalBounds().withTrimmedTop (headerHeight).reduced (12, 0).withTrimmedBottom (12));
}

void RendersList::visibilityChanged()
{
    // Hidden, the list costs nothing: it catches up and follows playback when shown again.
    if (isVisible())
    {
        refresh();
        followPlayback();
    }
    else
    {
        stopTimer();
    }
}

int RendersList::getNumRows() { return keys.size(); }

// The list box hands over ownership of the existing component: it must be either returned or
// deleted here. Rows are reused, so the one passed in may have shown another render until now.
juce::Component* RendersList::refreshComponentForRow (int row, bool selected, juce::Component* existing)
{
    auto* component = dynamic_cast<RenderRow*> (existing);

    if (row < 0 || row >= keys.size())
    {
        delete existing;
        return nullptr;
    }

    // The row is resolved through its key each time, so a key whose render has left the document
    // gets no component.
    const auto* render = processor.getDocument().findRender (keys[row]);

    if (render == nullptr)
    {
        delete existing;
        return nullptr;
    }

    if (component == nullptr)
    {
        delete existing;
        component = new RenderRow (processor);
        // The callbacks carry a key and look its row up at the press, since a new render shifts
        // the others down: row 0 becomes row 1. An unknown key gives -1, which playRow() and
        // removeRow() turn down.
        component->onPlay = [this] (const juce::String& key) { playRow (rowOf (key)); };
        component->onRemove = [this] (const juce::String& key) { removeRow (rowOf (key)); };
        component->onSelect = [this] (const juce::String& key) { listBox.selectRow (rowOf (key)); };
    }

    const auto playing = processor.getPlayingRenderKey() == render->key;
    component->show (*render, processor.getRenderProgress (render->key), selected, playing);
    component->showPlayPosition (playing ? processor.getResultPosition() : std::nullopt);
    return component;
}

RenderRow* RendersList::getRowComponent (int row) const
{
    return dynamic_cast<RenderRow*> (listBox.getComponentForRowNumber (row));
}

int RendersList::rowOf (const juce::String& key) const
{
    return keys.indexOf (key);
}

void RendersList::refresh()
{
    // Newest first: the document keeps them oldest first.
    juce::StringArray newest;
    const auto& renders = processor.getDocument().getContents().renders;

    for (auto it = renders.rbegin(); it != renders.rend(); ++it)
        newest.add (it->key);

    // This has to be read before keys is replaced, while row numbers still match it. With no
    // selection the index is -1 and StringArray returns an empty string.
    const auto selectedKey = keys[listBox.getSelectedRow()];
    const auto reordered = newest != keys;
    keys = newest;
    // Needed even when the keys are the same, because progress and state change inside the rows.
    listBox.updateContent();

    if (reordered)
    {
        // The selection stays on its render, wherever a new one has moved it.
        const auto row = keys.indexOf (selectedKey);
        // With rows c, b, a and b selected, a new d moves the selection from row 1 to row 2. If
        // the selected render has gone, the first row is taken, and in an empty list the result is
        // -1, no selection. The first true keeps the list from scrolling to the row.
        listBox.selectRow (row >= 0 ? row : juce::jmin (0, keys.size() - 1), true, true);
        repaint();
    }
}

bool RendersList::playRow (int row)
{
    if (row < 0 || row >= keys.size())
        return false;

    const auto& key = keys[row];
    listBox.selectRow (row);

    // Playing the row that already plays is a stop, and counts as success.
    if (processor.getPlayingRenderKey() == key)
    {
        processor.stopResultPlayback();
        listBox.updateContent();
        return true;
    }

    const auto played = processor.playResult (key);
    // Updated whether or not playback began, so the marks show what the processor now plays.
    // followPlayback() likewise asks the processor instead of relying on the return value.
    listBox.updateContent();
    followPlayback();
    return played;
}

bool RendersList::removeRow (int row)
{
    if (row < 0 || row >= keys.size())
        return false;

    const auto key = keys[row];

    // Stopped first, so that no result goes on playing after its row has gone.
    if (processor.getPlayingRenderKey() == key)
        processor.stopResultPlayback();

    // The document's change message redraws the list.
    return processor.getDocument().removeRender (key);
}

void RendersList::returnKeyPressed (int row) { playRow (row); }

void RendersList::deleteKeyPressed (int row) { removeRow (row); }

bool RendersList::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    // Both digit blocks map to a row index: 1 gives 0 and 9 gives 8, and any other key gives -1.
    const auto digit = code >= '1' && code <= '9'                                               ? code - '1'
                     : code >= juce::KeyPress::numberPad1 && code <= juce::KeyPress::numberPad9 ? code - juce::KeyPress::numberPad1
                                                                                                : -1;

    if (digit >= 0 && ! key.getModifiers().isAnyModifierKeyDown())
    {
        const auto row = digit;

        // A number switches to its row; the row already playing goes on.
        if (row < keys.size() && processor.getPlayingRenderKey() != keys[row])
            playRow (row);

        // The key counts as used even without such a row: with three rows, 7 does nothing and is
        // not passed on.
        return true;
    }

    if (key == juce::KeyPress::spaceKey)
    {
        // Space stops whatever plays, even when another row is selected; playRow() would switch to
        // that row instead.
        if (processor.getPlayingRenderKey().isNotEmpty())
        {
            processor.stopResultPlayback();
            listBox.updateContent();
        }
        else
        {
            // Without a selection the first row is played; in an empty list playRow() returns
            // false.
            playRow (juce::jmax (0, listBox.getSelectedRow()));
        }

        return true;
    }

    if (key == juce::KeyPress::escapeKey)
    {
        // triggerClick() posts the click, so onBack runs after this method has returned.
        backButton.triggerClick();
        return true;
    }

    return false;
}

void RendersList::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (isVisible())
        refresh();
}

// Only starts the clock; timerCallback() and hiding the list stop it. It is also called when the
// list is shown, as a result may already be playing then.
void RendersList::followPlayback()
{
    if (isVisible() && processor.getPlayingRenderKey().isNotEmpty())
        startTimerHz (positionHz);
}

void RendersList::timerCallback()
{
    const auto playing = processor.getPlayingRenderKey();

    // Only the playing row moves; when playing stops, the rows drop the mark and the clock stops.
    if (playing.isEmpty())
    {
        stopTimer();
        listBox.updateContent();
        return;
    }

    // A playing row that is scrolled out of view has no component to move;
    // refreshComponentForRow() gives it the current position when it comes back.
    if (auto* row = getRowComponent (rowOf (playing)))
        row->showPlayPosition (processor.getResultPosition());
}
