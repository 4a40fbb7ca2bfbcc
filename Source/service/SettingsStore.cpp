#include "service/SettingsStore.h"

#include "service/EarlierFolderMove.h"
#include "service/TokenVault.h"
#include "service/UserFolders.h"

namespace larkhelm
{
namespace
{
const juce::String tokenKey { "token" };

/** A properties file whose "token" never reaches the file. The token is answered
    from a fallback set filled from the vault, so getValue and setValue behave as
    for any other key.
*/
class SecureSettingsFile final : public juce::PropertiesFile
{
public:
    explicit SecureSettingsFile (const Options& fileOptions)
        : juce::PropertiesFile (fileOptions),
          vault (getFile().getParentDirectory(), tokenKeyFile())
    {
        setFallbackPropertySet (&protectedValues);

        const auto stored = vault.load();
        if (stored.isNotEmpty())
            protectedValues.setValue (tokenKey, stored);

        // A plain entry left by an older build or an edit by hand moves into the vault.
        if (getAllProperties().containsKey (tokenKey))
        {
            propertyChanged();
            saveIfNeeded();
        }
    }

    ~SecureSettingsFile() override
    {
        saveIfNeeded();
    }

protected:
    void propertyChanged() override
    {
        auto& plain = getAllProperties();

        if (plain.containsKey (tokenKey))
        {
            const auto token = plain[tokenKey];
            plain.remove (juce::StringRef (tokenKey));
            protectedValues.setValue (tokenKey, token);
            vault.store (token);
        }

        juce::PropertiesFile::propertyChanged();
    }

private:
    juce::PropertySet protectedValues;
    TokenVault vault;
};
} // namespace

juce::PropertiesFile::Options settingsStoreOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Larkhelm";
    options.filenameSuffix = "settings";
    // JUCE's Linux default would be ~/Larkhelm; settings belong in the config folder, and
    // an absolute folder name is taken as it is.
    options.folderName = userConfigFolder().getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File settingsFolder()
{
    moveEarlierFolder (earlierFolderMove());
    auto folder = settingsStoreOptions().getDefaultFile().getParentDirectory();
    folder.createDirectory();
    return folder;
}

juce::File assetCacheFolder (const juce::PropertiesFile* settings)
{
    if (settings != nullptr && settings->getFile() != settingsStoreOptions().getDefaultFile())
        return settings->getFile().getParentDirectory();

    // Pictures and clips may come from an earlier version's folder.
    if (settings == nullptr)
        moveEarlierFolder (earlierFolderMove());

    auto folder = userCacheFolder();
    folder.createDirectory();
    return folder;
}

juce::StringArray protectedCacheNames()
{
    return { settingsStoreOptions().getDefaultFile().getFileName(), "clips", ".*" };
}

juce::File tokenKeyFile()
{
    return userConfigFolder().getChildFile ("token.key");
}

std::unique_ptr<juce::PropertiesFile> createSettingsStore()
{
    moveEarlierFolder (earlierFolderMove());
    return std::make_unique<SecureSettingsFile> (settingsStoreOptions());
}
} // namespace larkhelm
