#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace larkhelm
{
/** What a token file named with --token-file held. */
struct TokenFileText
{
    juce::String name;                ///< its full path, or "-" for standard input
    std::optional<juce::String> text; ///< none when it could not be read, or was not read
    int exposedMode = 0;              ///< the permission bits of a file that others may use, else 0
};

/** Reads the token file to its end: standard input for "-", else the file, which may
    also be a pipe (as "<(pass show larkhelm)" gives). As ssh does with a key, a file that
    any other user may read or change is not read at all: see exposedMode.
*/
TokenFileText readTokenFile (const juce::String& name);

/** Where the token of a run comes from, and whether it can be sent. */
struct TokenChoice
{
    enum class Source
    {
        none,
        file,        ///< --token-file
        environment, ///< LARKHELM_TOKEN
        store        ///< the token the app stored
    };

    enum class Problem
    {
        none,
        missing,    ///< the chosen source holds none
        unreadable, ///< the token file cannot be read
        exposed,    ///< the token file is open to other users, so it was not read
        unsendable, ///< it holds a control character, so it never goes into a header
        unanswered  ///< the keyring that holds the app's token could not be asked
    };

    juce::String token;
    Source source = Source::none;
    juce::String fileName; ///< for Source::file: the path, or "-" for standard input
    Problem problem = Problem::none;
    int exposedMode = 0; ///< for Problem::exposed: the file's permission bits
};

/** The token file when one was given (trimmed of the blank space and line end around
    it); else LARKHELM_TOKEN when that is set and not empty; else the one the app stored
    (read only when needed: opening the store may ask the keyring).
*/
TokenChoice chooseToken (const std::optional<TokenFileText>& file, const char* environmentValue,
                         const std::function<std::optional<juce::String>()>& readStoredToken);

/** Where the token came from, for messages: "from LARKHELM_TOKEN", "from <the file>",
    "from standard input" or "from the token stored by the app".
*/
juce::String describeTokenSource (const TokenChoice&);

/** The ways to give another token, for messages. */
juce::String howToGiveAnotherToken();

/** The token the app keeps: the settings store's value "token" (empty when none is
    stored), or nothing when the keyring that holds it could not be asked.
*/
std::optional<juce::String> readStoredToken();
} // namespace larkhelm
