/*
 * Builds a juce::String from bytes that may not be valid UTF-8. The text is copied sequence by
 * sequence into a clean buffer, with U+FFFD in place of each byte that starts no well-formed
 * sequence, so that juce::String::fromUTF8 is given valid input.
 */
#include "Utf8Text.h"

#include <cstring>
#include <string>

namespace larkhelm
{
namespace
{
/** Length of the well-formed sequence that starts at bytes[0], or 0 when there is none
    (Unicode's table of well-formed UTF-8 byte sequences).
*/
size_t wellFormedLength (const unsigned char* bytes, size_t available)
{
    const auto lead = bytes[0];

    if (lead < 0x80)
        return 1;

    size_t length = 0;
    // The range of the second byte, narrowed below to shut out overlong forms (e0, f0), surrogates
    // (ed) and values above U+10FFFF (f4).
    unsigned char low = 0x80, high = 0xbf;

    if (lead >= 0xc2 && lead <= 0xdf)      length = 2;
    else if (lead == 0xe0)                 { length = 3; low = 0xa0; }
    else if (lead == 0xed)                 { length = 3; high = 0x9f; }
    else if (lead >= 0xe1 && lead <= 0xef) length = 3;
    else if (lead == 0xf0)                 { length = 4; low = 0x90; }
    else if (lead == 0xf4)                 { length = 4; high = 0x8f; }
    else if (lead >= 0xf1 && lead <= 0xf3) length = 4;
    else                                   return 0;

    // The length is tested first, so a sequence cut off at the end is not read past.
    if (length > available || bytes[1] < low || bytes[1] > high)
        return 0;

    for (size_t i = 2; i < length; ++i)
        if (bytes[i] < 0x80 || bytes[i] > 0xbf)
            return 0;

    return length;
}
} // namespace

juce::String stringFromUtf8 (const char* text)
{
    return text == nullptr ? juce::String() : stringFromUtf8 (text, std::strlen (text));
}

juce::String stringFromUtf8 (const char* text, size_t size)
{
    if (text == nullptr || size == 0)
        return {};

    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    // Text ends at the first zero byte, even when size goes beyond it.
    const auto* end = static_cast<const unsigned char*> (std::memchr (bytes, 0, size));
    const auto length = end != nullptr ? static_cast<size_t> (end - bytes) : size;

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
            // Moves on by one byte only: "a" followed by a cut e2 82 gives "a" and two replacement
            // characters.
            clean.append ("\xef\xbf\xbd");
            ++i;
        }
    }

    return juce::String::fromUTF8 (clean.data(), static_cast<int> (clean.size()));
}
} // namespace larkhelm
