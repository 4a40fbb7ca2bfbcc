#include "service/text/Utf8Text.h"

#include <cstring>
#include <string>

namespace larkhelm
{
namespace
{
/** Unicode's table of well-formed UTF-8: for each range of lead bytes, the length of the
    sequence and the range its second byte must lie in (the later bytes are 80..BF).
*/
struct LeadBytes
{
    unsigned char first, last;
    size_t length;
    unsigned char secondLow, secondHigh;
};

constexpr LeadBytes leadTable[] = {
    { 0xc2, 0xdf, 2, 0x80, 0xbf },
    { 0xe0, 0xe0, 3, 0xa0, 0xbf }, // no overlong forms
    { 0xe1, 0xec, 3, 0x80, 0xbf },
    { 0xed, 0xed, 3, 0x80, 0x9f }, // no surrogates
    { 0xee, 0xef, 3, 0x80, 0xbf },
    { 0xf0, 0xf0, 4, 0x90, 0xbf }, // no overlong forms
    { 0xf1, 0xf3, 4, 0x80, 0xbf },
    { 0xf4, 0xf4, 4, 0x80, 0x8f }, // nothing above U+10FFFF
};

/** Length of the well-formed sequence that starts at bytes[0], or 0 when there is none. */
size_t wellFormedLength (const unsigned char* bytes, size_t available)
{
    if (bytes[0] < 0x80)
        return 1;

    for (const auto& rule : leadTable)
    {
        if (bytes[0] < rule.first || bytes[0] > rule.last)
            continue;

        if (rule.length > available || bytes[1] < rule.secondLow || bytes[1] > rule.secondHigh)
            return 0;

        for (size_t i = 2; i < rule.length; ++i)
            if (bytes[i] < 0x80 || bytes[i] > 0xbf)
                return 0;

        return rule.length;
    }

    return 0;
}
} // namespace

bool isWellFormedUtf8 (const char* text, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (size_t i = 0; i < size;)
    {
        const auto n = bytes[i] == 0 ? 0 : wellFormedLength (bytes + i, size - i);

        if (n == 0)
            return false;

        i += n;
    }

    return true;
}

juce::String stringFromUtf8 (const char* text)
{
    return text == nullptr ? juce::String() : stringFromUtf8 (text, std::strlen (text));
}

juce::String stringFromUtf8 (const char* text, size_t size)
{
    if (text == nullptr || size == 0)
        return {};

    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    const auto* end = static_cast<const unsigned char*> (std::memchr (bytes, 0, size));
    const auto length = end != nullptr ? static_cast<size_t> (end - bytes) : size;

    // Most text is well-formed: it needs no copy of its own.
    if (isWellFormedUtf8 (text, length))
        return juce::String::fromUTF8 (text, static_cast<int> (length));

    std::string clean;
    clean.reserve (length);

    for (size_t i = 0; i < length;)
    {
        if (const auto n = wellFormedLength (bytes + i, length - i); n > 0)
        {
            clean.append (text + i, n);
            i += n;
        }
        else
        {
            clean.append ("\xef\xbf\xbd");
            ++i;
        }
    }

    return juce::String::fromUTF8 (clean.data(), static_cast<int> (clean.size()));
}
} // namespace larkhelm
