#include "service/storage/TokenVault.h"
#include "service/text/Utf8Text.h"
#include "service/threads/KeepLoaded.h"

#include <cerrno>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libsecret/secret.h>
#include <sodium.h>

namespace
{
const SecretSchema* tokenSchema()
{
    // Once asked, libsecret has registered its types with GLib and left its service proxy
    // on GLib's D-Bus connection, all of which outlive the module: it stays loaded.
    [[maybe_unused]] static const auto kept = (larkhelm::keepLoaded (reinterpret_cast<const void*> (&secret_password_lookup_sync)), true);

    static const SecretSchema schema {
        "org.larkhelm.Token",
        SECRET_SCHEMA_NONE,
        {
            { "application", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "store", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr
    };
    return &schema;
}

/** Held around every call into libsecret. Its secure memory and its D-Bus connection
    are guarded by GLib's own futex locks, which the race checker cannot see; with the
    token written on a thread of its own while a window reads it, one lock of ours keeps
    the order of the two visible, and keyring calls are too rare for it to cost anything.
*/
std::mutex secretServiceCalls;

bool initialiseSodium()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

/** A name beside the target that no other writer picks: two processes storing at the
    same moment each write their own temporary file.
*/
juce::File uniqueSibling (const juce::File& target)
{
    unsigned char random[8];
    randombytes_buf (random, sizeof (random));
    return target.getSiblingFile (target.getFileName() + ".tmp-" + juce::String::toHexString (random, (int) sizeof (random), 0));
}

/** Writes the bytes to a new private file beside the target and returns it, or an
    empty file when it could not be written. The file is created exclusively and a link
    in its place is not followed, so nothing planted there is written through.
*/
juce::File writePrivateTemporary (const juce::File& target, const void* data, size_t size)
{
    // Another process may create the folder at the same moment, making our mkdir fail.
    const auto folder = target.getParentDirectory();
    if (! initialiseSodium() || ! (folder.createDirectory().wasOk() || folder.isDirectory()))
        return {};

    const auto temp = uniqueSibling (target);
    const auto fd = ::open (temp.getFullPathName().toRawUTF8(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (fd < 0)
        return {};

    auto ok = ::fchmod (fd, 0600) == 0;
    auto remaining = size;
    auto* bytes = static_cast<const char*> (data);

    while (ok && remaining > 0)
    {
        const auto written = ::write (fd, bytes, remaining);
        ok = written > 0;
        if (ok)
        {
            bytes += written;
            remaining -= (size_t) written;
        }
    }

    ok = (::fsync (fd) == 0) && ok;
    ok = (::close (fd) == 0) && ok;

    if (! ok)
    {
        ::unlink (temp.getFullPathName().toRawUTF8());
        return {};
    }

    return temp;
}

/** Writes the bytes to a file that only the user can read, replacing it atomically. */
bool writePrivateFile (const juce::File& target, const void* data, size_t size)
{
    const auto temp = writePrivateTemporary (target, data, size);

    if (temp == juce::File())
        return false;

    if (::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return true;

    ::unlink (temp.getFullPathName().toRawUTF8());
    return false;
}

/** Writes the bytes to the target only if nothing is there yet. The content is complete
    before the name appears, so a process that loses the race reads the winner's whole
    file, never a partly written one. Returns false only when neither this process nor
    another created the file.
*/
bool createPrivateFileExclusively (const juce::File& target, const void* data, size_t size)
{
    const auto temp = writePrivateTemporary (target, data, size);

    if (temp == juce::File())
        return false;

    const auto linked = ::link (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    const auto lost = ! linked && errno == EEXIST;
    ::unlink (temp.getFullPathName().toRawUTF8());
    return linked || lost;
}

enum class PrivateRead
{
    absent,  // nothing stands at the name
    refused, // something does, but it is not a file only this user can read
    read
};

/** Reads a file that must be this user's alone: a regular file reached without
    following a link, owned by this user, with no permission for group or others.
*/
PrivateRead readPrivateFile (const juce::File& file, juce::MemoryBlock& bytes, size_t maxSize)
{
    bytes.reset();
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);

    if (fd < 0)
        return errno == ENOENT ? PrivateRead::absent : PrivateRead::refused;

    struct stat info
    {};
    auto ok = ::fstat (fd, &info) == 0
           && S_ISREG (info.st_mode)
           && info.st_uid == ::geteuid()
           && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0
           && (size_t) info.st_size <= maxSize;

    if (ok)
    {
        bytes.setSize ((size_t) info.st_size);
        size_t done = 0;

        while (ok && done < bytes.getSize())
        {
            const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done);
            ok = got > 0;
            if (ok)
                done += (size_t) got;
        }
    }

    ::close (fd);

    if (! ok)
    {
        sodium_memzero (bytes.getData(), bytes.getSize());
        bytes.reset();
        return PrivateRead::refused;
    }

    return PrivateRead::read;
}

// A token is a few hundred bytes; anything far larger is not a file of ours.
constexpr size_t maxFallbackFileSize = 64 * 1024;
} // namespace

TokenVault::TokenVault (juce::File folder, juce::File key)
    : storeFolder (std::move (folder)), keyFile (std::move (key))
{
}

bool TokenVault::sessionBusAvailable()
{
    if (juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {}).isNotEmpty())
        return true;

    const auto runtimeDir = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    return runtimeDir.isNotEmpty() && juce::File (runtimeDir).getChildFile ("bus").exists();
}

TokenVault::Stored TokenVault::load()
{
    // A file copy is always the newer value: storing in the keyring removes it, so it
    // exists only when the last store or removal could not reach the keyring. It wins
    // over the keyring, and moves there once a keyring answers.
    juce::String token;

    switch (loadFromFile (token))
    {
        case FileCopy::none:
            break;

        case FileCopy::unusable:
            return { Stored::Status::refused, {} };

        case FileCopy::present:
            if (sessionBusAvailable() && (token.isEmpty() ? clearSecretService() : storeInSecretService (token)))
                getFallbackFile().deleteFile();

            if (token.isEmpty())
                return { Stored::Status::none, {} };

            return { Stored::Status::found, token };
    }

    if (! sessionBusAvailable())
        return { Stored::Status::unreachable, {} };

    return loadFromSecretService();
}

TokenVault::Backend TokenVault::store (const juce::String& token)
{
    if (token.isEmpty())
    {
        // Without an answer from the keyring an older entry may still be there: an empty
        // file copy then stands for the removal until the keyring can be reached.
        if (sessionBusAvailable() && clearSecretService())
            getFallbackFile().deleteFile();
        else
            storeInFile ({});

        return Backend::none;
    }

    if (sessionBusAvailable() && storeInSecretService (token))
    {
        getFallbackFile().deleteFile();
        return Backend::secretService;
    }

    if (! storeInFile (token))
        return Backend::none;

    if (sessionBusAvailable())
        clearSecretService();

    return Backend::encryptedFile;
}

bool TokenVault::storeInSecretService (const juce::String& token)
{
    const std::lock_guard<std::mutex> keyring (secretServiceCalls);
    GError* error = nullptr;
    const auto stored = secret_password_store_sync (tokenSchema(), SECRET_COLLECTION_DEFAULT,
                                                    "Larkhelm service token", token.toRawUTF8(),
                                                    nullptr, &error,
                                                    "application", "Larkhelm",
                                                    "store", storeFolder.getFullPathName().toRawUTF8(),
                                                    nullptr);
    if (error != nullptr)
        g_error_free (error);

    return stored != FALSE;
}

TokenVault::Stored TokenVault::loadFromSecretService()
{
    auto found = false;
    juce::String token;

    {
        const std::lock_guard<std::mutex> keyring (secretServiceCalls);
        GError* error = nullptr;
        auto* secret = secret_password_lookup_sync (tokenSchema(), nullptr, &error,
                                                    "application", "Larkhelm",
                                                    "store", storeFolder.getFullPathName().toRawUTF8(),
                                                    nullptr);
        if (error != nullptr)
        {
            // No Secret Service on the bus, a broken connection, a refused call: the
            // keyring said nothing about the token.
            g_error_free (error);

            if (secret != nullptr)
                secret_password_free (secret);

            return { Stored::Status::unreachable, {} };
        }

        if (secret != nullptr)
        {
            found = true;
            token = larkhelm::stringFromUtf8 (secret);
            secret_password_free (secret);
        }
    }

    if (found && token.isNotEmpty())
        return { Stored::Status::found, token };

    // A locked keyring whose unlock was cancelled or refused answers as if it held
    // nothing: only a search that leaves locked entries in tells the two apart.
    if (! found && keyringHoldsLockedEntry())
        return { Stored::Status::unreachable, {} };

    return { Stored::Status::none, {} };
}

bool TokenVault::keyringHoldsLockedEntry()
{
    const std::lock_guard<std::mutex> keyring (secretServiceCalls);
    GError* error = nullptr;

    auto* attributes = g_hash_table_new (g_str_hash, g_str_equal);
    const auto storeName = storeFolder.getFullPathName();
    g_hash_table_insert (attributes, (gpointer) "application", (gpointer) "Larkhelm");
    g_hash_table_insert (attributes, (gpointer) "store", (gpointer) storeName.toRawUTF8());

    auto* items = secret_service_search_sync (nullptr, tokenSchema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref (attributes);

    // The lookup just answered; a search that fails now says nothing either way, and is
    // taken as the keyring not answering.
    if (error != nullptr)
    {
        g_error_free (error);
        g_list_free_full (items, g_object_unref);
        return true;
    }

    auto locked = false;

    for (auto* item = items; item != nullptr; item = item->next)
        locked = locked || secret_item_get_locked (static_cast<SecretItem*> (item->data)) != FALSE;

    g_list_free_full (items, g_object_unref);
    return locked;
}

bool TokenVault::clearSecretService()
{
    const std::lock_guard<std::mutex> keyring (secretServiceCalls);
    GError* error = nullptr;
    secret_password_clear_sync (tokenSchema(), nullptr, &error,
                                "application", "Larkhelm",
                                "store", storeFolder.getFullPathName().toRawUTF8(),
                                nullptr);
    if (error == nullptr)
        return true;

    g_error_free (error);
    return false;
}

bool TokenVault::readOrCreateKey (juce::MemoryBlock& key, bool create)
{
    const auto found = readPrivateFile (keyFile, key, crypto_secretbox_KEYBYTES);

    if (found == PrivateRead::read && key.getSize() == crypto_secretbox_KEYBYTES)
        return true;

    if (! create)
        return false;

    // A key that others could read, or that is not ours, protects nothing, and whatever
    // was sealed with it already reads as absent: it makes way for a new one.
    if (found != PrivateRead::absent)
        ::unlink (keyFile.getFullPathName().toRawUTF8());

    // Two processes may get here at once; only one key is created, and both read it back.
    juce::MemoryBlock fresh (crypto_secretbox_KEYBYTES);
    randombytes_buf (fresh.getData(), fresh.getSize());
    const auto created = createPrivateFileExclusively (keyFile, fresh.getData(), fresh.getSize());
    sodium_memzero (fresh.getData(), fresh.getSize());

    return created
        && readPrivateFile (keyFile, key, crypto_secretbox_KEYBYTES) == PrivateRead::read
        && key.getSize() == crypto_secretbox_KEYBYTES;
}

bool TokenVault::storeInFile (const juce::String& token)
{
    if (! initialiseSodium())
        return false;

    juce::MemoryBlock key;
    if (! readOrCreateKey (key, true))
        return false;

    const auto* plain = reinterpret_cast<const unsigned char*> (token.toRawUTF8());
    const auto plainSize = token.getNumBytesAsUTF8();

    juce::MemoryBlock sealed (crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plainSize);
    auto* nonce = static_cast<unsigned char*> (sealed.getData());
    randombytes_buf (nonce, crypto_secretbox_NONCEBYTES);

    crypto_secretbox_easy (nonce + crypto_secretbox_NONCEBYTES, plain, plainSize, nonce,
                           static_cast<const unsigned char*> (key.getData()));
    sodium_memzero (key.getData(), key.getSize());

    return writePrivateFile (getFallbackFile(), sealed.getData(), sealed.getSize());
}

TokenVault::FileCopy TokenVault::loadFromFile (juce::String& token)
{
    juce::MemoryBlock sealed, key;

    if (! initialiseSodium())
        return FileCopy::unusable;

    const auto found = readPrivateFile (getFallbackFile(), sealed, maxFallbackFileSize);

    if (found == PrivateRead::absent)
        return FileCopy::none;

    if (found == PrivateRead::refused
        || sealed.getSize() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES
        || ! readOrCreateKey (key, false))
        return FileCopy::unusable;

    const auto* nonce = static_cast<const unsigned char*> (sealed.getData());
    const auto cipherSize = sealed.getSize() - crypto_secretbox_NONCEBYTES;
    juce::HeapBlock<unsigned char> plain (cipherSize - crypto_secretbox_MACBYTES + 1, true);

    const auto opened = crypto_secretbox_open_easy (plain.get(), nonce + crypto_secretbox_NONCEBYTES, cipherSize,
                                                    nonce, static_cast<const unsigned char*> (key.getData()))
                     == 0;
    sodium_memzero (key.getData(), key.getSize());

    if (! opened)
        return FileCopy::unusable;

    const auto plainSize = cipherSize - crypto_secretbox_MACBYTES;
    token = juce::String::fromUTF8 (reinterpret_cast<const char*> (plain.get()), (int) plainSize);
    sodium_memzero (plain.get(), plainSize);
    return FileCopy::present;
}
