#include "service/ResultAddress.h"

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
    return juce::URL::createWithoutParsing (prefix.replace (" ", "%20")
                                            + juce::URL::addEscapeChars (name, false)
                                            + address.substring (pathEnd));
}

juce::URL rebuildResultUrl (const juce::String& audioFilePath)
{
    return escapeLastPathSegment (audioFilePath);
}
