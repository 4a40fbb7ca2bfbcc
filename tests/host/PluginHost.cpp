/*
 * Loads the built VST3 module through JUCE's hosting and shows its editor as a window of its own.
 * createPlugin instantiates the first description that describePlugin finds in the bundle, and
 * openEditorOnScreen takes the resulting instance.
 */
#include "PluginHost.h"

#include "FakeMouse.h"

#include <cstdlib>

namespace larkhelm::host
{
juce::File pluginBundle()
{
    // LARKHELM_HOST_PLUGIN lets the sanitizer run load its instrumented build of the module.
    if (const auto* other = std::getenv ("LARKHELM_HOST_PLUGIN"); other != nullptr && *other != 0)
        return juce::File (juce::String::fromUTF8 (other));

    return juce::File (LARKHELM_VST3_PATH);
}

juce::OwnedArray<juce::PluginDescription> describePlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, pluginBundle().getFullPathName());
    return found;
}

std::unique_ptr<juce::AudioPluginInstance> createPlugin (double sampleRate, int blockSize)
{
    auto found = describePlugin();
    if (found.isEmpty())
        return {};

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);

    // A failed load leaves instance null, as an empty scan does above, so one null check covers
    // both; the text in error is not passed on.
    if (instance != nullptr)
        instance->prepareToPlay (sampleRate, blockSize);

    return instance;
}

larkhelm::test::HostedEditor<> openEditorOnScreen (juce::AudioPluginInstance& plugin)
{
    larkhelm::test::HostedEditor<> editor (plugin.createEditorIfNeeded());

    if (editor == nullptr)
        return {};

    // Comes before addToDesktop, because creating the window is what can raise the first X errors.
    FakeMouse::ignoreXErrors();
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    return editor;
}
} // namespace larkhelm::host
