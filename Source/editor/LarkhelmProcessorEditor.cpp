#include "editor/LarkhelmProcessorEditor.h"
#include "processor/LarkhelmProcessor.h"

LarkhelmProcessorEditor::LarkhelmProcessorEditor (LarkhelmProcessor& p) : juce::AudioProcessorEditor (p)
{
    setSize (500, 540);
}
