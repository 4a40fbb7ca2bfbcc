#pragma once

#include "editor/RenderRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

class LarkhelmProcessor;

/** The track's renders, newest first, as a second view over the main view: each row shows
    where its render is and, once done, plays its result; Play on another row while one
    plays continues the other result at the same position in the take.

    Keys: the arrows move between rows, 1 to 9 play the first nine rows (switching in
    time), Space plays the selected row or stops what plays, Delete removes a finished row.
    Rows follow the document's and the renderer's change messages; the only clock runs
    while a result plays, to move its play position.
*/
class RendersList final : public juce::Component,
                          private juce::ListBoxModel,
                          private juce::ChangeListener,
                          private juce::Timer
{
public:
    explicit RendersList (LarkhelmProcessor&);
    ~RendersList() override;

    /** The keys of the rows, newest first. */
    const juce::StringArray& getRowKeys() const noexcept { return keys; }

    /** The component of a row on screen, or null for one scrolled out of view. */
    RenderRow* getRowComponent (int row) const;

    /** Plays the row's result, switching in time from one that plays; stops it when it is
        the one that plays. False when it has no result to play.
    */
    bool playRow (int row);

    /** True while the play position's clock runs: only while a result plays. */
    bool followsPlayPosition() const { return isTimerRunning(); }

    /** Takes the row off the list (its file stays); false for a render still running. */
    bool removeRow (int row);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void visibilityChanged() override;

    /** Goes back to the main view. */
    std::function<void()> onBack;

    juce::TextButton backButton { "Back" };
    juce::ListBox listBox;

private:
    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void returnKeyPressed (int row) override;
    void deleteKeyPressed (int row) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    void refresh();
    void followPlayback();
    int rowOf (const juce::String& key) const;

    LarkhelmProcessor& processor;
    juce::StringArray keys;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RendersList)
};
