/*
 * Finds the one token a run uses and records why it cannot be used, if so. The caller reads the
 * token file first and hands the outcome to chooseToken, which settles on a single source: file,
 * then environment, then the app's store. A source once chosen is final, so a failing one is
 * reported and the next is not tried. The remaining functions word the messages and read the
 * store.
 */
#include "TokenChoice.h"

#include "catalogue/CatalogueFetch.h"
#include "service/storage/SettingsStore.h"
#include "service/text/Utf8Text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace larkhelm
{
namespace
{
/** Everything the descriptor gives until its end: a pipe's size is not known beforehand. */
std::optional<juce::String> readToTheEnd (int fd)
{
    // The limit is tested before each read, so at most 65535 + 4096 = 69631 bytes are gathered,
    // even from a writer that never stops.
    juce::MemoryBlock bytes;
    char chunk[4096];

    // A token is short; more than this is not a token file.
    while (bytes.getSize() < 65536)
    {
        const auto got = ::read (fd, chunk, sizeof (chunk));

        if (got < 0 && errno == EINTR)
            continue;

        // A failed read drops what was gathered; an empty file gives an empty text instead, so the
        // two are reported differently.
        if (got < 0)
            return std::nullopt;

        if (got == 0)
            break;

        bytes.append (chunk, (size_t) got);
    }

    return bytes.toString();
}
} // namespace

TokenFileText readTokenFile (const juce::String& name)
{
    if (name == "-")
        return { name, readToTheEnd (STDIN_FILENO) };

    const auto fd = ::open (name.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return { name, std::nullopt };

    // Checked on what was opened, so that the file cannot be swapped after the check.
    struct stat status
    {};
    TokenFileText read { name, std::nullopt };

    // Directories are tested first, so one with mode 0755 counts as unreadable, not as exposed.
    // For a file of mode 0640 the group and other bits leave 040, so it stays unread and 0640 is
    // kept for the message; 0600 leaves 0 and is read.
    if (::fstat (fd, &status) != 0 || S_ISDIR (status.st_mode))
        read.text = std::nullopt;
    else if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        read.exposedMode = (int) (status.st_mode & 07777);
    else
        read.text = readToTheEnd (fd);

    ::close (fd);
    return read;
}

TokenChoice chooseToken (const std::optional<TokenFileText>& file, const char* environmentValue,
                         const std::function<std::optional<juce::String>()>& readStored)
{
    TokenChoice choice;

    if (file.has_value())
    {
        choice.source = TokenChoice::Source::file;
        choice.fileName = file->name;

        // Must precede the test of the text: an exposed file has none either and would be reported
        // as unreadable.
        if (file->exposedMode != 0)
        {
            choice.problem = TokenChoice::Problem::exposed;
            choice.exposedMode = file->exposedMode;
            return choice;
        }

        if (! file->text.has_value())
        {
            choice.problem = TokenChoice::Problem::unreadable;
            return choice;
        }

        choice.token = file->text->trim();
    }
    else if (environmentValue != nullptr && *environmentValue != '\0')
    {
        choice.source = TokenChoice::Source::environment;
        choice.token = larkhelm::stringFromUtf8 (environmentValue);
    }
    else
    {
        choice.source = TokenChoice::Source::store;
        // The store is asked only on this branch. Without a reader it counts as empty, which ends
        // as "missing".
        const auto stored = readStored != nullptr ? readStored() : std::optional<juce::String> (juce::String());

        // A keyring that gave no answer is not an empty one: saying "no token" would send
        // the user to paste a token the app still holds.
        if (! stored.has_value())
        {
            choice.problem = TokenChoice::Problem::unanswered;
            return choice;
        }

        choice.token = *stored;
    }

    // Shared by the three sources; the problems found earlier have already returned. An unsendable
    // token stays in the result, so callers must check the problem before using it.
    if (choice.token.isEmpty())
        choice.problem = TokenChoice::Problem::missing;
    else if (! isSendableToken (choice.token))
        choice.problem = TokenChoice::Problem::unsendable;

    return choice;
}

juce::String describeTokenSource (const TokenChoice& choice)
{
    switch (choice.source)
    {
        case TokenChoice::Source::file: return choice.fileName == "-" ? juce::String ("from standard input") : "from " + choice.fileName;
        case TokenChoice::Source::environment: return "from LARKHELM_TOKEN";
        case TokenChoice::Source::store: return "from the token stored by the app";
        case TokenChoice::Source::none: break;
    }

    return {};
}

juce::String howToGiveAnotherToken()
{
    return "give one with --token-file FILE (\"-\" reads standard input) or in LARKHELM_TOKEN, or paste one into the app";
}

std::optional<juce::String> readStoredToken()
{
    const auto settings = createSettingsStore();

    if (settings == nullptr)
        return juce::String();

    const auto token = settings->getValue (larkhelm::tokenSettingKey);

    // An empty value alone does not tell whether no token is stored or the keyring failed, hence
    // the second question.
    if (token.isEmpty() && larkhelm::storedTokenUnreachable (*settings))
        return std::nullopt;

    return token;
}
} // namespace larkhelm
