#include "service/storage/SettingsStore.h"

#include "service/storage/EarlierFolderMove.h"
#include "service/storage/TokenVault.h"
#include "service/storage/UserFolders.h"
#include "service/threads/ThreadPresence.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace larkhelm
{
namespace
{
const juce::String tokenKey { tokenSettingKey };

/** The one thread that asks the vault: the keyring is a D-Bus call that may take long,
    and a window's thread must not wait for it. Jobs run one at a time, in the order
    given, so a read and the writes around it keep their order.
*/
class VaultThread final : private juce::Thread
{
public:
    VaultThread() : juce::Thread ("token-keeper") {}

    ~VaultThread() override
    {
        waitUntilIdle();

        {
            const std::scoped_lock sl (lock);
            closing = true;
        }

        changed.notify_all();
        stopThread (-1);
    }

    /** Runs the job on the thread, after every job given before it. Any thread. */
    void post (std::function<void()> job)
    {
        {
            const std::scoped_lock sl (lock);
            jobs.push_back (std::move (job));
        }

        changed.notify_all();

        if (! isThreadRunning() && ! startThread())
            runWaitingJobs(); // no thread to be had: better late here than never
    }

    /** Returns once every job given so far has run. */
    void waitUntilIdle()
    {
        std::unique_lock ul (lock);
        changed.wait (ul, [this] { return (jobs.empty() && ! busy) || ! isThreadRunning(); });
        ul.unlock();

        runWaitingJobs();
    }

private:
    void runWaitingJobs()
    {
        for (;;)
        {
            std::function<void()> job;

            {
                const std::scoped_lock sl (lock);

                if (jobs.empty())
                    return;

                job = std::move (jobs.front());
                jobs.pop_front();
            }

            job();
        }
    }

    void run() override
    {
        presence.arrived();
        std::unique_lock ul (lock);

        while (! closing)
        {
            changed.wait (ul, [this] { return closing || ! jobs.empty(); });

            if (jobs.empty())
                continue;

            auto job = std::move (jobs.front());
            jobs.pop_front();
            busy = true;
            ul.unlock();
            job();
            ul.lock();
            busy = false;
            changed.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool busy = false, closing = false;
    ThreadPresence presence; // the destructor's stop ends with the thread's real end
};

/** A properties file whose "token" never reaches the file. The token is answered
    from a fallback set filled from the vault, so getValue and setValue behave as
    for any other key.

    Made with TokenRead::whenAsked, it asks the vault nothing until readToken() is
    called, and then reads it once on its own thread; a value set meanwhile wins over
    the one read.
*/
class SecureSettingsFile final : public juce::PropertiesFile
{
public:
    SecureSettingsFile (const Options& fileOptions, TokenRead whenToRead, bool earlierTokenToMove)
        : juce::PropertiesFile (fileOptions),
          vault (getFile().getParentDirectory(), tokenKeyFile()),
          moveEarlierToken (earlierTokenToMove)
    {
        setFallbackPropertySet (&protectedValues);

        if (whenToRead == TokenRead::atOnce)
            tookStoredToken (vault.load());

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

    void readToken (std::function<void()> whenRead)
    {
        auto tellNow = false, startRead = false;

        {
            const std::scoped_lock sl (lock);

            // A read that could not reach the keyring is no answer: the next one asks again.
            if (tokenRead)
            {
                tellNow = whenRead != nullptr;
            }
            else
            {
                if (whenRead != nullptr)
                    waiting.push_back (std::move (whenRead));

                startRead = ! std::exchange (readAsked, true);
            }
        }

        if (tellNow)
            whenRead();

        if (! startRead)
            return;

        vaultThread.post ([this] {
            // What an earlier version left goes first, so that its token is the one read.
            if (moveEarlierToken)
                moveEarlierFolder (earlierFolderMove());

            tookStoredToken (vault.load());
        });
    }

    bool knowsToken()
    {
        const std::scoped_lock sl (lock);
        return tokenRead || tokenSetHere;
    }

    bool lastReadUnreachable()
    {
        const std::scoped_lock sl (lock);
        return readUnreachable && ! tokenRead && ! tokenSetHere;
    }

    void waitForTokenRead()
    {
        readToken ({});
        vaultThread.waitUntilIdle();
    }

    void waitForTokenWrites() { vaultThread.waitUntilIdle(); }

protected:
    void propertyChanged() override
    {
        auto& plain = getAllProperties();

        if (plain.containsKey (tokenKey))
        {
            const auto token = plain[tokenKey];
            plain.remove (juce::StringRef (tokenKey));
            auto changedHere = false;

            {
                const std::scoped_lock sl (lock);
                tokenSetHere = true;

                // The keyring is written only when the token really changes.
                changedHere = token != protectedValues.getValue (tokenKey) || ! protectedValues.containsKey (tokenKey);

                if (changedHere)
                    protectedValues.setValue (tokenKey, token);
            }

            if (changedHere)
                write (token);
        }

        juce::PropertiesFile::propertyChanged();
    }

private:
    /** On whichever thread read the vault: the value goes in unless one was set here
        meanwhile, and those waiting for it hear of it. When no keyring could be asked the
        store has learnt nothing: its token stays unknown, and a later read asks again.
    */
    void tookStoredToken (const TokenVault::Stored& stored)
    {
        std::vector<std::function<void()>> toTell;

        {
            const std::scoped_lock sl (lock);

            if (! tokenSetHere && stored.isFound())
                protectedValues.setValue (tokenKey, stored.token);

            readUnreachable = stored.status == TokenVault::Stored::Status::unreachable;
            tokenRead = ! readUnreachable;
            readAsked = tokenRead;
            toTell = std::exchange (waiting, {});
        }

        for (auto& tell : toTell)
            tell();
    }

    /** The last value given is the one that ends up stored. */
    void write (const juce::String& token)
    {
        {
            const std::scoped_lock sl (lock);
            nextWrite = token;

            if (std::exchange (writePosted, true))
                return;
        }

        vaultThread.post ([this] {
            std::optional<juce::String> next;

            {
                const std::scoped_lock sl (lock);
                next = std::exchange (nextWrite, std::nullopt);
                writePosted = false;
            }

            if (next.has_value())
                vault.store (*next);
        });
    }

    juce::PropertySet protectedValues;
    TokenVault vault;
    const bool moveEarlierToken;

    std::mutex lock; // guards what follows, and the decisions on protectedValues
    bool tokenRead = false, readAsked = false, tokenSetHere = false, writePosted = false, readUnreachable = false;
    std::vector<std::function<void()>> waiting;
    std::optional<juce::String> nextWrite;

    VaultThread vaultThread; // declared last: it is joined first, its jobs done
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

    // Pictures and clips may come from an earlier version's folder; its token moves
    // with the settings store's read of the token, never here.
    if (settings == nullptr)
        moveEarlierFiles (earlierFolderMove());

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

void readStoredToken (juce::PropertiesFile& settings, std::function<void()> whenRead)
{
    if (auto* secure = dynamic_cast<SecureSettingsFile*> (&settings))
        secure->readToken (std::move (whenRead));
    else if (whenRead != nullptr)
        whenRead();
}

bool knowsStoredToken (juce::PropertiesFile& settings)
{
    auto* secure = dynamic_cast<SecureSettingsFile*> (&settings);
    return secure == nullptr || secure->knowsToken();
}

bool storedTokenUnreachable (juce::PropertiesFile& settings)
{
    auto* secure = dynamic_cast<SecureSettingsFile*> (&settings);
    return secure != nullptr && secure->lastReadUnreachable();
}

void waitForStoredToken (juce::PropertiesFile& settings)
{
    if (auto* secure = dynamic_cast<SecureSettingsFile*> (&settings))
        secure->waitForTokenRead();
}

std::unique_ptr<juce::PropertiesFile> createSettingsStore (TokenRead whenToRead)
{
    if (whenToRead == TokenRead::atOnce)
    {
        moveEarlierFolder (earlierFolderMove());
        return std::make_unique<SecureSettingsFile> (settingsStoreOptions(), whenToRead, false);
    }

    // The earlier version's files move here; its token moves with the first read.
    const auto earlierFolderFound = moveEarlierFiles (earlierFolderMove());
    return std::make_unique<SecureSettingsFile> (settingsStoreOptions(), whenToRead, earlierFolderFound);
}
} // namespace larkhelm
