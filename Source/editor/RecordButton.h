#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The round red Record button. While recording it shows a stop square instead, and its
    accessible title changes from "Record" to "Stop Recording".
*/
class RecordButton final : public juce::Button
{
public:
    RecordButton();

    void setRecording (bool isRecording);
    bool isRecording() const noexcept { return recording; }

    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

private:
    bool recording = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordButton)
};
