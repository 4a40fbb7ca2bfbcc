#pragma once

#include <juce_core/juce_core.h>

/** Keeps the bearer token out of the plain settings file.

    The token goes to the desktop session's Secret Service (GNOME Keyring, KWallet)
    through libsecret. Where no Secret Service answers, it is enciphered with a random
    per-user key (libsodium's secretbox) into a file readable only by the user; the
    key lives in a separate file of the same kind. The token is never written in the
    clear and never logged.

    Either file is used only when it is a regular file of this user's with no access
    for group or others; otherwise the token reads as refused. Storing in one place
    clears the other where it can be reached, and a file copy, being newer than any
    keyring entry, wins over it and moves into the keyring when one answers.

    A read tells "nothing is stored" apart from "the keyring could not be asked": a
    caller that took the second for the first would forget, or overwrite, a token that
    is still there.
*/
class TokenVault final
{
public:
    enum class Backend
    {
        none,
        secretService,
        encryptedFile
    };

    /** What a read of the stored token found. */
    struct Stored
    {
        enum class Status
        {
            found,      ///< token holds the stored value
            none,       ///< nothing is stored: the keyring answered so, or it was removed
            refused,    ///< a file copy is there but cannot be used: open to others, not a
                        ///< plain file of this user's, or not opened with the key
            unreachable ///< no file copy, and no keyring could be asked: no session bus, no
                        ///< Secret Service on it, an error, or a locked keyring not unlocked
        };

        Status status = Status::none;
        juce::String token; ///< empty unless found

        bool isFound() const noexcept { return status == Status::found; }
    };

    /** @param storeFolder  the settings folder; it names the keyring entry and holds
                            the enciphered fallback file
        @param keyFile      where the fallback's key lives
    */
    TokenVault (juce::File storeFolder, juce::File keyFile);

    /** Reads the stored token; see Stored for what else a read can find. */
    Stored load();

    /** Stores the token, replacing an earlier one; an empty token removes it.
        Returns the backend that took it, or none when neither could (and always none
        for a removal).
    */
    Backend store (const juce::String& token);

    /** The enciphered fallback file. */
    juce::File getFallbackFile() const { return storeFolder.getChildFile (".token"); }

    /** True when a Secret Service can be asked at all (a session bus exists). */
    static bool sessionBusAvailable();

private:
    enum class FileCopy
    {
        none,     // no fallback file
        unusable, // a file that is not private, or cannot be opened with the key
        present   // read; an empty token stands for a removal the keyring missed
    };

    bool storeInSecretService (const juce::String& token);
    Stored loadFromSecretService();
    bool keyringHoldsLockedEntry();
    bool clearSecretService();

    bool storeInFile (const juce::String& token);
    FileCopy loadFromFile (juce::String& token);
    bool readOrCreateKey (juce::MemoryBlock& key, bool create);

    juce::File storeFolder, keyFile;
};
