#include "service/api/JsonToJuceReader.h"

#include "service/api/CatalogueIds.h"

#include <cstring>
#include <limits>

namespace
{
bool isAsciiWhitespace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

/** True when the text is UTF-8 as RFC 3629 defines it. juce::JSON reads a character byte
    by byte but steps over white space by the first byte alone, and decodes overlong forms:
    in anything but strict UTF-8 a quote or bracket can vanish into a sequence or be made
    by one, unseen by the count below. juce::String lets such bytes through.
*/
bool isStrictUtf8 (const char* text)
{
    for (auto* c = reinterpret_cast<const unsigned char*> (text); *c != 0;)
    {
        const auto lead = *c++;

        if (lead < 0x80)
            continue;

        int following = 0;
        unsigned char lowest = 0x80, highest = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)
        {
            following = 1;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            following = 2;
            lowest = lead == 0xe0 ? 0xa0 : 0x80;
            highest = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            following = 3;
            lowest = lead == 0xf0 ? 0x90 : 0x80;
            highest = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
        {
            return false;
        }

        if (*c < lowest || *c > highest)
            return false;

        for (++c; --following > 0; ++c)
            if ((*c & 0xc0) != 0x80)
                return false;
    }

    return true;
}

/** The bytes of the text, each read as the Latin-1 character of that number. */
juce::String latin1Reading (const juce::String& text)
{
    juce::MemoryOutputStream written;

    for (auto* c = text.toRawUTF8(); *c != 0; ++c)
        written.appendUTF8Char ((juce::juce_wchar) (unsigned char) *c);

    return written.toUTF8();
}

bool isAsciiDigit (char c)
{
    return c >= '0' && c <= '9';
}

const char* endOfDigits (const char* c)
{
    while (isAsciiDigit (*c))
        ++c;

    return c;
}

/** True when the decimal digits from start to end make a number no greater than limit. */
bool digitsFitIn (const char* start, const char* end, juce::uint64 limit)
{
    juce::uint64 value = 0;

    for (auto* d = start; d != end; ++d)
    {
        const auto digit = (juce::uint64) (*d - '0');

        if (value > (limit - digit) / 10)
            return false;

        value = value * 10 + digit;
    }

    return true;
}

// juce::JSON adds up the leading digits of a number in an int64 and those of its exponent
// in an int, neither checked for overflow. An exponent this large is far beyond any double
// and leaves room below int's limit for the digits past the 18th that JUCE adds to it.
constexpr juce::uint64 largestInteger = (juce::uint64) std::numeric_limits<juce::int64>::max();
constexpr juce::uint64 largestExponent = 999999999;

// After a minus sign any character can stand for the first digit, worth up to a few
// million: behind it, this many digits still fit in an int64.
constexpr std::ptrdiff_t digitsAfterOddFirstDigit = 12;
} // namespace

bool JsonToJuceReader::isWithinParserLimits (const juce::String& text)
{
    const auto* start = text.toRawUTF8();

    if (! isStrictUtf8 (start))
        return false;

    int depth = 0;
    char quote = 0;

    for (auto* c = start; *c != 0; ++c)
    {
        if (quote != 0)
        {
            // Most of an answer is string content: jump to the next quote or backslash.
            c += std::strcspn (c, quote == '"' ? "\"\\" : "'\\");

            if (*c == 0)
                break;

            if (*c == '\\')
            {
                if (*++c == 0)
                    break;
            }
            else
            {
                quote = 0;
            }
        }
        else if (*c == '"' || *c == '\'')
        {
            quote = *c;
        }
        else if (*c == '[' || *c == '{')
        {
            if (++depth > maxNestingDepth)
                return false;
        }
        else if (*c == ']' || *c == '}')
        {
            depth = juce::jmax (0, depth - 1);
        }
        else if (*c == '-')
        {
            // juce::JSON skips white space after a minus and then takes the next character
            // as the number's first digit whatever it is, so a quote there opens no string.
            // Bytes outside ASCII are skipped too: some locales count them as white space.
            auto skippedOther = false;

            while (isAsciiWhitespace (c[1]) || (unsigned char) c[1] >= 0x80)
            {
                skippedOther = skippedOther || (unsigned char) c[1] >= 0x80;
                ++c;
            }

            if (c[1] == 0)
                return false;

            // A plain digit starts an ordinary number, checked below like any other.
            if (skippedOther || ! isAsciiDigit (c[1]))
            {
                ++c;
                const auto* end = endOfDigits (c + 1);

                if (end - (c + 1) > digitsAfterOddFirstDigit)
                    return false;

                c = end - 1;
            }
        }
        else if (isAsciiDigit (*c))
        {
            // Digits after a decimal point are read another way, without the overflow.
            const auto before = c > start ? c[-1] : 0;
            const auto twoBefore = c - start > 1 ? c[-2] : 0;
            const auto isExponent = before == 'e' || before == 'E'
                                 || ((before == '+' || before == '-') && (twoBefore == 'e' || twoBefore == 'E'));
            const auto* end = endOfDigits (c);

            if (before != '.' && ! digitsFitIn (c, end, isExponent ? largestExponent : largestInteger))
                return false;

            c = end - 1;
        }
    }

    return true;
}

bool JsonToJuceReader::parse (const juce::String& text, juce::ValueTree& tree)
{
    target = tree;

    // juce::String keeps bytes that are not UTF-8 whenever its own looser check passes
    // them. JUCE reads text that its check refuses as Windows-1252; the rest is read as
    // Latin-1 here, so that the limits and the parser see the same characters.
    const auto readable = isStrictUtf8 (text.toRawUTF8()) ? text : latin1Reading (text);

    if (! isWithinParserLimits (readable))
        return false;

    juce::var parsed;

    if (juce::JSON::parse (readable, parsed).failed())
        return false;

    document = std::move (parsed);
    convertObject (document, target, 0);
    return true;
}

bool JsonToJuceReader::convertObject (const juce::var& value, juce::ValueTree& tree, int depth)
{
    if (depth > maxNestingDepth)
        return false;

    if (const auto* array = value.getArray())
    {
        convertArray (*array, tree, depth);
        return true;
    }

    const auto* object = value.getDynamicObject();

    if (object == nullptr)
        return false;

    const auto& members = object->getProperties();

    for (auto i = members.size(); --i >= 0;)
    {
        const auto name = members.getName (i);
        const auto& member = *members.getVarPointerAt (i);

        if (const auto* memberArray = member.getArray())
        {
            juce::ValueTree child (name);
            convertArray (*memberArray, child, depth + 1);
            tree.appendChild (child, nullptr);
        }
        else if (member.getDynamicObject() != nullptr)
        {
            juce::ValueTree child (name);
            convertObject (member, child, depth + 1);
            tree.appendChild (child, nullptr);
        }
        else
        {
            tree.setProperty (name, member, nullptr);
        }
    }

    return true;
}

void JsonToJuceReader::convertArray (const juce::Array<juce::var>& array, juce::ValueTree& tree, int depth)
{
    for (int i = 0; i < array.size(); ++i)
    {
        const auto& element = array.getReference (i);

        if (element.getArray() != nullptr || element.getDynamicObject() != nullptr)
        {
            juce::ValueTree child (ids::object);
            convertObject (element, child, depth + 1);
            tree.appendChild (child, nullptr);
        }
        else
        {
            tree.setProperty (juce::String (i), element.toString(), nullptr);
        }
    }
}
