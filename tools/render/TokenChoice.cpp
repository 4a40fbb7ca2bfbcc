#include "TokenChoice.h"

#include "catalogue/CatalogueFetch.h"
#include "service/storage/SettingsStore.h"
#include "service/text/Utf8Text.h"

#include <cstdio>

namespace larkhelm
{
namespace
{
std::optional<juce::String> readStandardInput()
{
    juce::MemoryBlock bytes;
    char chunk[4096];

    // A token is short; more than this is not a token file.
    while (bytes.getSize() < 65536)
    {
        const auto got = std::fread (chunk, 1, sizeof (chunk), stdin);
        bytes.append (chunk, got);

        if (got < sizeof (chunk))
            break;
    }

    if (std::ferror (stdin))
        return std::nullopt;

    return bytes.toString();
}
} // namespace

TokenFileText readTokenFile (const juce::String& name)
{
    if (name == "-")
        return { name, readStandardInput() };

    const juce::File file (name);
    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return { name, std::nullopt };

    return { name, bytes.toString() };
}

TokenChoice chooseToken (const std::optional<TokenFileText>& file, const char* environmentValue,
                         const std::function<juce::String()>& readStored)
{
    TokenChoice choice;

    if (file.has_value())
    {
        choice.source = TokenChoice::Source::file;
        choice.fileName = file->name;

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
        choice.token = readStored != nullptr ? readStored() : juce::String();
    }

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

juce::String readStoredToken()
{
    const auto settings = createSettingsStore();
    return settings != nullptr ? settings->getValue (larkhelm::tokenSettingKey) : juce::String();
}
} // namespace larkhelm
