#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The options of the settings store: ~/Larkhelm/Larkhelm.settings on Linux. */
juce::PropertiesFile::Options settingsStoreOptions();

/** The folder of the settings file, created when missing. It is also the root of
    the artist asset cache.
*/
juce::File settingsFolder();

/** Where the key of the enciphered token fallback lives, apart from the settings. */
juce::File tokenKeyFile();

/** Creates the settings store. Its "token" value lives in protected storage rather
    than in the file; a plain "token" entry found in the file is moved there once.
*/
std::unique_ptr<juce::PropertiesFile> createSettingsStore();
