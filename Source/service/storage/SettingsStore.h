#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace larkhelm
{
/** The settings key of the bearer token, the one value of the system's own. */
inline constexpr const char* tokenSettingKey = "token";

/** The options of the settings store: Larkhelm.settings in the user's config folder
    ($XDG_CONFIG_HOME/larkhelm, by default ~/.config/larkhelm).
*/
juce::PropertiesFile::Options settingsStoreOptions();

/** The folder of the settings file, created when missing. An earlier version's
    ~/Larkhelm is moved first (see moveEarlierFolder()).
*/
juce::File settingsFolder();

/** The root of the artist asset cache, created when missing: the user's cache folder
    ($XDG_CACHE_HOME/larkhelm, by default ~/.cache/larkhelm) for the settings store's own
    file or when there is no settings store, and the folder beside any other settings
    file (a store kept elsewhere keeps its cache with it).
*/
juce::File assetCacheFolder (const juce::PropertiesFile* settings = nullptr);

/** The names at the top of the asset cache that pictures must keep clear of: the
    settings file (a store kept elsewhere has its cache beside it), the "clips" folder
    and, as the pattern ".*", private files such as the token's.
*/
juce::StringArray protectedCacheNames();

/** Where the key of the enciphered token fallback lives: token.key in the user's config
    folder, whatever folder the settings store uses.
*/
juce::File tokenKeyFile();

/** Creates the settings store, after moving an earlier version's ~/Larkhelm. Its "token" value lives in protected storage rather
    than in the file; a plain "token" entry found in the file is moved there once.
*/
std::unique_ptr<juce::PropertiesFile> createSettingsStore();

/** Returns once the token values given to a store made by createSettingsStore() are in
    protected storage: they are written there on a thread of their own.
*/
void waitForTokenWrites (juce::PropertiesFile& settings);
} // namespace larkhelm
