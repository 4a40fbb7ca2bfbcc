#pragma once

#include "editor/RecordButton.h"
#include "processor/TakeRecorder.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The Record button with the running take's elapsed time and input level, in the
    corner of the audio region. It drives the processor's recorder; the processor takes
    each finished take, whether a window is open or not.
*/
class TakeControls final : public juce::Component,
                           private juce::ChangeListener,
                           private juce::Timer
{
public:
    TakeControls();
    ~TakeControls() override;

    /** Follows and drives this recorder; nullptr lets go of it. */
    void attach (TakeRecorder* recorderToUse);

    /** Elapsed time as the region shows it, "m:ss". */
    static juce::String formatElapsed (double seconds);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** True while the clock and the meter of a running take are being redrawn. */
    bool isFollowingTake() const { return isTimerRunning(); }

    RecordButton recordButton;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void toggleRecording();
    void refresh();

    TakeRecorder* recorder = nullptr;
    float level = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TakeControls)
};
