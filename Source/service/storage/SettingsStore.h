#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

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

/** When a settings store reads the stored token. */
enum class TokenRead
{
    atOnce,   ///< in createSettingsStore(), on the calling thread: for tools and tests
    whenAsked ///< on the store's own thread, once, when readStoredToken() first asks
};

/** Creates the settings store, after moving an earlier version's ~/Larkhelm. Its "token"
    value lives in protected storage rather than in the file; a plain "token" entry
    found in the file is moved there once.

    A store made with TokenRead::whenAsked asks no keyring here: its "token" reads as
    empty (or as the value set on it) until readStoredToken() has read it, and the
    earlier version's token moves with that read. Every keyring call of a store, read or
    write, runs on its one thread, and its writes start that thread only when given.
*/
std::unique_ptr<juce::PropertiesFile> createSettingsStore (TokenRead whenToRead = TokenRead::atOnce);

/** Has the store made by createSettingsStore() read its stored token, once, on its own
    thread; whenRead (may be empty) is called when the value is in the store: on that
    thread, or at once on the calling thread when the store has read it already. A value
    set on the store before the read ends wins over the one read.
*/
void readStoredToken (juce::PropertiesFile& settings, std::function<void()> whenRead);

/** True when the store's "token" holds what is stored: it was read, or set on the store.
    A read that could not ask the keyring leaves it unknown, and the next
    readStoredToken() reads again.
*/
bool knowsStoredToken (juce::PropertiesFile& settings);

/** True when the store's last read of the stored token could not ask the keyring (no
    session bus, no Secret Service, a locked keyring) and nothing has been set on it
    since: its empty "token" then says nothing of what is stored.
*/
bool storedTokenUnreachable (juce::PropertiesFile& settings);

/** Reads the stored token as readStoredToken() does and returns once it is in the store. */
void waitForStoredToken (juce::PropertiesFile& settings);

/** Returns once the token values given to a store made by createSettingsStore() are in
    protected storage: they are written there on a thread of their own.
*/
void waitForTokenWrites (juce::PropertiesFile& settings);
} // namespace larkhelm
