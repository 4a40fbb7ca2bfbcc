#include "processor/StandaloneSettings.h"

#include "service/storage/UserFolders.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>

#if JucePlugin_Build_Standalone
// What JUCE's own stand-alone wrapper includes before the window's header.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

namespace larkhelm
{
void useOwnStandaloneSettings()
{
#if JucePlugin_Build_Standalone
    // JUCE's app fixes its settings file's options in its constructor; a custom app only
    // to change them would copy all of it. Its plug-in holder's settings are public and
    // are first read after the processor is created, so they are replaced here.
    auto* holder = juce::StandalonePluginHolder::getInstance();

    if (holder == nullptr)
        return;

    juce::PropertiesFile::Options options;
    options.applicationName = "Larkhelm";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";

    const auto file = userConfigFolder().getChildFile ("standalone.settings");

    if (auto* juceDefault = dynamic_cast<juce::PropertiesFile*> (holder->settings.get()))
    {
        const auto earlier = juceDefault->getFile();

        if (earlier != file && earlier.existsAsFile() && ! file.exists()
            && file.getParentDirectory().createDirectory().wasOk())
            earlier.moveFileTo (file);
    }

    holder->settings.set (new juce::PropertiesFile (file, options), true);
#endif
}

void saveStandaloneState()
{
#if JucePlugin_Build_Standalone
    auto* holder = juce::StandalonePluginHolder::getInstance();
    if (holder == nullptr)
        return;

    holder->savePluginState();

    if (auto* file = dynamic_cast<juce::PropertiesFile*> (holder->settings.get()))
        file->saveIfNeeded();
#endif
}
} // namespace larkhelm
