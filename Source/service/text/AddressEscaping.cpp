#include "service/text/AddressEscaping.h"

#include <string>
#include <string_view>

namespace larkhelm
{
juce::String escapePathSegment (const juce::String& segment)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    static constexpr std::string_view legal = ",$_-.*!'()";

    const auto* bytes = segment.toRawUTF8();
    const auto length = segment.getNumBytesAsUTF8();

    std::string escaped;
    escaped.reserve (length * 3);

    for (size_t i = 0; i < length; ++i)
    {
        const auto c = static_cast<unsigned char> (bytes[i]);
        const auto plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                        || legal.find (static_cast<char> (c)) != std::string_view::npos;

        if (plain)
        {
            escaped += static_cast<char> (c);
        }
        else
        {
            escaped += '%';
            escaped += hexDigits[c >> 4];
            escaped += hexDigits[c & 15];
        }
    }

    return juce::String::fromUTF8 (escaped.data(), static_cast<int> (escaped.size()));
}

namespace
{
// juce::String::replace copies the whole text once per match, which is quadratic.
juce::String spacesEscaped (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    const auto length = text.getNumBytesAsUTF8();

    std::string escaped;
    escaped.reserve (length);

    for (size_t i = 0; i < length; ++i)
    {
        if (bytes[i] == ' ')
            escaped += "%20";
        else
            escaped += bytes[i];
    }

    return juce::String::fromUTF8 (escaped.data(), static_cast<int> (escaped.size()));
}
} // namespace

juce::URL escapeLastPathSegment (const juce::String& address)
{
    if (address.isEmpty())
        return {};

    // juce::URL reads everything from the first "#" as the anchor and, before that,
    // everything from the first "?" as the query; the path ends where either begins.
    const auto anchorStart = address.indexOfChar ('#');
    const auto beforeAnchor = anchorStart < 0 ? address : address.substring (0, anchorStart);
    const auto queryStart = beforeAnchor.indexOfChar ('?');
    const auto pathEnd = queryStart >= 0 ? queryStart : (anchorStart >= 0 ? anchorStart : address.length());

    const auto path = address.substring (0, pathEnd);
    const auto name = path.fromLastOccurrenceOf ("/", false, true);
    const auto prefix = path.dropLastCharacters (name.length());

    // Parsing the text again would decode and re-encode the query's parameters, so the
    // address is taken as it stands.
    return juce::URL::createWithoutParsing (spacesEscaped (prefix)
                                            + escapePathSegment (name)
                                            + address.substring (pathEnd));
}

juce::URL rebuildResultUrl (const juce::String& audioFilePath)
{
    return escapeLastPathSegment (audioFilePath);
}
} // namespace larkhelm
