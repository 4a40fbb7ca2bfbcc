#include "service/storage/SettingsStore.h"

#include "service/storage/EarlierFolderMove.h"
#include "service/storage/TokenVault.h"
#include "service/storage/UserFolders.h"

#include <condition_variable>
#include <mutex>

namespace larkhelm
{
namespace
{
const juce::String tokenKey { tokenSettingKey };

/** Writes the token to the vault on a thread of its own: the keyring is a D-Bus call
    that may take long, and a window's thread must not wait for it. The last value given
    is the one that ends up stored.
*/
class TokenWriter final : private juce::Thread
{
public:
    explicit TokenWriter (TokenVault& v) : juce::Thread ("token-writer"), vault (v) {}

    ~TokenWriter() override
    {
        flush();

        {
            const std::scoped_lock sl (lock);
            closing = true;
        }

        changed.notify_all();
        stopThread (-1);
    }

    void write (const juce::String& token)
    {
        {
            const std::scoped_lock sl (lock);
            next = token;
        }

        changed.notify_all();

        if (! isThreadRunning() && ! startThread())
            storeWaitingToken(); // no thread to be had: better late here than never
    }

    /** Returns once every value given so far is stored. */
    void flush()
    {
        std::unique_lock ul (lock);
        changed.wait (ul, [this] { return (! next.has_value() && ! writing) || ! isThreadRunning(); });
        ul.unlock();

        storeWaitingToken();
    }

private:
    void storeWaitingToken()
    {
        std::optional<juce::String> token;

        {
            const std::scoped_lock sl (lock);
            token = std::exchange (next, std::nullopt);
        }

        if (token.has_value())
            vault.store (*token);
    }

    void run() override
    {
        std::unique_lock ul (lock);

        while (! closing)
        {
            changed.wait (ul, [this] { return closing || next.has_value(); });

            if (! next.has_value())
                continue;

            const auto token = std::exchange (next, std::nullopt);
            writing = true;
            ul.unlock();
            vault.store (*token);
            ul.lock();
            writing = false;
            changed.notify_all();
        }
    }

    TokenVault& vault;
    std::mutex lock;
    std::condition_variable changed;
    std::optional<juce::String> next;
    bool writing = false, closing = false;
};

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

    void waitForTokenWrites() { writer.flush(); }

protected:
    void propertyChanged() override
    {
        auto& plain = getAllProperties();

        if (plain.containsKey (tokenKey))
        {
            const auto token = plain[tokenKey];
            plain.remove (juce::StringRef (tokenKey));

            // The keyring is written only when the token really changes.
            if (token != protectedValues.getValue (tokenKey) || ! protectedValues.containsKey (tokenKey))
            {
                protectedValues.setValue (tokenKey, token);
                writer.write (token);
            }
        }

        juce::PropertiesFile::propertyChanged();
    }

private:
    juce::PropertySet protectedValues;
    TokenVault vault;
    TokenWriter writer { vault }; // declared after the vault: it is joined first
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

void waitForTokenWrites (juce::PropertiesFile& settings)
{
    if (auto* secure = dynamic_cast<SecureSettingsFile*> (&settings))
        secure->waitForTokenWrites();
}

std::unique_ptr<juce::PropertiesFile> createSettingsStore()
{
    moveEarlierFolder (earlierFolderMove());
    return std::make_unique<SecureSettingsFile> (settingsStoreOptions());
}
} // namespace larkhelm
