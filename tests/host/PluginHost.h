#pragma once

#include "support/HostedEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace larkhelm::host
{
/** The built VST3 bundle. */
juce::File pluginBundle();

/** Everything JUCE's VST3 hosting finds in the bundle. */
juce::OwnedArray<juce::PluginDescription> describePlugin();

/** A new instance of the plug-in, prepared for the given rate and block size. */
std::unique_ptr<juce::AudioPluginInstance> createPlugin (double sampleRate, int blockSize);

/** The plug-in's editor as a host opens it: created, put on the (virtual) screen at
    (40, 40) and shown, with X errors ignored from then on. Null when it has none.
*/
larkhelm::test::HostedEditor<> openEditorOnScreen (juce::AudioPluginInstance&);
} // namespace larkhelm::host
