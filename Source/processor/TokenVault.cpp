/*
 * Keeps one token between runs, in the desktop's Secret Service through libsecret or else in a
 * file sealed with libsodium's secretbox. Storing and loading both try the service first when a
 * session bus seems present, and turn to the file when there is no bus or the service call fails.
 * The file path needs libsodium initialised and a key from a second file, which the first store
 * creates and loading only reads. Both files are written through the same helper, which replaces
 * the old content in one step.
 */
#include "processor/TokenVault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libsecret/secret.h>
#include <sodium.h>

namespace
{
// Entries are told apart by both attributes. The store attribute holds the store folder's path, so
// two folders keep separate tokens.
const SecretSchema* tokenSchema()
{
    static const SecretSchema schema {
        "org.larkhelm.Token",
        SECRET_SCHEMA_NONE,
        {
            { "application", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "store", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
    };
    return &schema;
}

/** Writes the bytes to a file that only the user can read, replacing it atomically. */
bool writePrivateFile (const juce::File& target, const void* data, size_t size)
{
    if (! target.getParentDirectory().createDirectory())
        return false;

    // The temporary file is a sibling of the target because a rename is atomic only within one
    // file system.
    const auto temp = target.getSiblingFile (target.getFileName() + ".tmp");
    const auto fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    if (fd < 0)
        return false;

    // The mode given to open counts only for a newly created file, so a leftover temporary file
    // gets its mode here, before any byte is written.
    auto ok = ::fchmod (fd, 0600) == 0;
    auto remaining = size;
    auto* bytes = static_cast<const char*> (data);

    while (ok && remaining > 0)
    {
        // A write may take fewer bytes than asked: if 50 of 80 go out, the next round sends the
        // remaining 30.
        const auto written = ::write (fd, bytes, remaining);
        ok = written > 0;
        if (ok)
        {
            bytes += written;
            remaining -= (size_t) written;
        }
    }

    // Both calls stand left of the && so that they run even after a failed write. The flush comes
    // before the rename so that the target's name never points at data still waiting for the disk.
    ok = (::fsync (fd) == 0) && ok;
    ok = (::close (fd) == 0) && ok;

    if (ok)
        ok = ::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

    if (! ok)
        temp.deleteFile();

    return ok;
}

bool initialiseSodium()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}
} // namespace

TokenVault::TokenVault (juce::File folder, juce::File key)
    : storeFolder (std::move (folder)), keyFile (std::move (key))
{
}

// Looks only for signs of a bus and does not connect, so the service calls can still fail.
bool TokenVault::sessionBusAvailable()
{
    if (juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {}).isNotEmpty())
        return true;

    const auto runtimeDir = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    return runtimeDir.isNotEmpty() && juce::File (runtimeDir).getChildFile ("bus").exists();
}

juce::String TokenVault::load()
{
    juce::String token;

    if (sessionBusAvailable() && loadFromSecretService (token))
        return token;

    if (loadFromFile (token))
        return token;

    return {};
}

// Returns where the token went; none stands for a cleared token as well as for a failed file
// write.
TokenVault::Backend TokenVault::store (const juce::String& token)
{
    if (token.isEmpty())
    {
        if (sessionBusAvailable())
            clearSecretService();

        getFallbackFile().deleteFile();
        return Backend::none;
    }

    if (sessionBusAvailable() && storeInSecretService (token))
    {
        // Deleted only once the service has taken the token, so no older copy stays behind in the
        // file.
        getFallbackFile().deleteFile();
        return Backend::secretService;
    }

    return storeInFile (token) ? Backend::encryptedFile : Backend::none;
}

bool TokenVault::storeInSecretService (const juce::String& token)
{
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

bool TokenVault::loadFromSecretService (juce::String& token)
{
    GError* error = nullptr;
    // Null means no match or an error; either way load goes on to the file.
    auto* secret = secret_password_lookup_sync (tokenSchema(), nullptr, &error,
                                                "application", "Larkhelm",
                                                "store", storeFolder.getFullPathName().toRawUTF8(),
                                                nullptr);
    if (error != nullptr)
        g_error_free (error);

    if (secret == nullptr)
        return false;

    token = juce::String::fromUTF8 (secret);
    secret_password_free (secret);
    return true;
}

void TokenVault::clearSecretService()
{
    GError* error = nullptr;
    secret_password_clear_sync (tokenSchema(), nullptr, &error,
                                "application", "Larkhelm",
                                "store", storeFolder.getFullPathName().toRawUTF8(),
                                nullptr);
    if (error != nullptr)
        g_error_free (error);
}

// A key of any other length counts as missing. Creating a new one makes data sealed under the
// former key unreadable, so only storing, which rewrites that data, asks for it.
bool TokenVault::readOrCreateKey (juce::MemoryBlock& key, bool create)
{
    if (keyFile.existsAsFile() && keyFile.loadFileAsData (key) && key.getSize() == crypto_secretbox_KEYBYTES)
        return true;

    if (! create)
        return false;

    key.setSize (crypto_secretbox_KEYBYTES);
    randombytes_buf (key.getData(), key.getSize());
    return writePrivateFile (keyFile, key.getData(), key.getSize());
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

    // Layout: 24 bytes of nonce, 16 of authentication tag, then the ciphertext, so a 40-byte token
    // gives 80 bytes.
    juce::MemoryBlock sealed (crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plainSize);
    auto* nonce = static_cast<unsigned char*> (sealed.getData());
    // The key is reused between stores, so each needs a fresh nonce; it is no secret and travels
    // in front.
    randombytes_buf (nonce, crypto_secretbox_NONCEBYTES);

    crypto_secretbox_easy (nonce + crypto_secretbox_NONCEBYTES, plain, plainSize, nonce,
                           static_cast<const unsigned char*> (key.getData()));
    sodium_memzero (key.getData(), key.getSize());

    return writePrivateFile (getFallbackFile(), sealed.getData(), sealed.getSize());
}

bool TokenVault::loadFromFile (juce::String& token)
{
    juce::MemoryBlock sealed, key;

    // The size check keeps the subtractions below from wrapping around.
    if (! initialiseSodium()
        || ! getFallbackFile().loadFileAsData (sealed)
        || sealed.getSize() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES
        || ! readOrCreateKey (key, false))
        return false;

    const auto* nonce = static_cast<const unsigned char*> (sealed.getData());
    const auto cipherSize = sealed.getSize() - crypto_secretbox_NONCEBYTES;
    juce::HeapBlock<unsigned char> plain (cipherSize - crypto_secretbox_MACBYTES + 1, true);

    // The tag is checked first, so an altered file or a different key fails here instead of
    // yielding garbage.
    const auto opened = crypto_secretbox_open_easy (plain.get(), nonce + crypto_secretbox_NONCEBYTES, cipherSize,
                                                    nonce, static_cast<const unsigned char*> (key.getData())) == 0;
    sodium_memzero (key.getData(), key.getSize());

    if (! opened)
        return false;

    const auto plainSize = cipherSize - crypto_secretbox_MACBYTES;
    token = juce::String::fromUTF8 (reinterpret_cast<const char*> (plain.get()), (int) plainSize);
    sodium_memzero (plain.get(), plainSize);
    return true;
}
