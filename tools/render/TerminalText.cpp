/*
 * Makes text fit to show on a terminal and decides whether progress may be redrawn there.
 */
#include "TerminalText.h"

#include <cstring>

namespace larkhelm
{
juce::String escapeControlCharacters (const juce::String& text)
{
    juce::String shown;
    shown.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '\t')
            shown << "\\t";
        else if (c == '\n')
            shown << "\\n";
        else if (c == '\r')
            shown << "\\r";
        else if (c < 0x20 || c == 0x7f)
            shown << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
        else if (c >= 0x80 && c < 0xa0)
            shown << "\\u00" << juce::String::toHexString ((int) c);
        else
            shown << juce::String::charToString (c);
    }

    return shown;
}

bool canRedrawProgress (bool messagesAreTerminal, const char* termVariable)
{
    return messagesAreTerminal && termVariable != nullptr && *termVariable != '\0' && std::strcmp (termVariable, "dumb") != 0;
}
} // namespace larkhelm
