#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace larkhelm
{
/** The settings key of the bearer token, the one value of the system's own. */
inline constexpr const char* tokenSettingKey = "token";

/** The options of the settings store: ~/Larkhelm/Larkhelm.settings on Linux. */
juce::PropertiesFile::Options settingsStoreOptions();

/** The folder of the settings file, created when missing. */
juce::File settingsFolder();

/** The root of the artist asset cache: the folder holding settings' file, or
    settingsFolder() when there is no settings store.
*/
juce::File assetCacheFolder (const juce::PropertiesFile* settings = nullptr);

/** The names at the top of the asset cache that pictures must keep clear of: the
    settings file, the "clips" folder and, as the pattern ".*", the token's private files.
*/
juce::StringArray protectedCacheNames();

/** Where the key of the enciphered token fallback lives, apart from the settings. */
juce::File tokenKeyFile();

/** Creates the settings store. Its "token" value lives in protected storage rather
    than in the file; a plain "token" entry found in the file is moved there once.
*/
std::unique_ptr<juce::PropertiesFile> createSettingsStore();

/** Returns once the token values given to a store made by createSettingsStore() are in
    protected storage: they are written there on a thread of their own.
*/
void waitForTokenWrites (juce::PropertiesFile& settings);
} // namespace larkhelm
