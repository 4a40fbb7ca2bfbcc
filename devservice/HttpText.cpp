/*
 * Small helpers for the text side of HTTP: splitting request targets, decoding form data and
 * writing JSON. Splitting is done on the raw text and decoding follows on the pieces, so an
 * escaped separator stays part of its name or value.
 */
#include "HttpText.h"

#include <cctype>

namespace larkhelm::devservice
{
juce::String percentDecode (const std::string& text, bool plusIsSpace)
{
    std::string bytes;
    bytes.reserve (text.size());

    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];

        // Both digits are checked first because std::stoi throws on text without a number and
        // accepts signs. An incomplete escape such as "%4" is kept literally. A decoded byte is
        // not examined again, so "%2B" stays "+" even when plus means space.
        if (c == '%' && i + 2 < text.size() && std::isxdigit ((unsigned char) text[i + 1]) && std::isxdigit ((unsigned char) text[i + 2]))
        {
            bytes.push_back ((char) std::stoi (text.substr (i + 1, 2), nullptr, 16));
            i += 2;
        }
        else
        {
            bytes.push_back (plusIsSpace && c == '+' ? ' ' : c);
        }
    }

    // UTF-8 is read only after all bytes are collected, since one character may span several
    // escapes: "%C3%A9" is a single "é".
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

NameValueList parseFormText (const std::string& text)
{
    NameValueList list;
    size_t start = 0;

    // The last item sets end to the text size, so start passes it and the loop ends. Empty items
    // are skipped: "a=1&&b" gives a with "1" and b with empty text.
    while (start <= text.size())
    {
        auto end = text.find ('&', start);

        if (end == std::string::npos)
            end = text.size();

        const auto item = text.substr (start, end - start);

        if (! item.empty())
        {
            const auto equals = item.find ('=');
            const auto name = item.substr (0, equals);
            // Only the first "=" separates, so "x=1=2" has the value "1=2".
            const auto value = equals == std::string::npos ? std::string() : item.substr (equals + 1);
            list.emplace_back (percentDecode (name, true), percentDecode (value, true));
        }

        start = end + 1;
    }

    return list;
}

juce::String valueOf (const NameValueList& list, const juce::String& name)
{
    for (const auto& [itemName, value] : list)
        if (itemName == name)
            return value;

    return {};
}

std::string pathOfTarget (const std::string& target)
{
    return target.substr (0, target.find ('?'));
}

std::string queryOfTarget (const std::string& target)
{
    const auto mark = target.find ('?');
    // The test is needed because npos + 1 wraps to 0, which would return the whole target as its
    // query.
    return mark == std::string::npos ? std::string() : target.substr (mark + 1);
}

std::string toJsonText (const juce::var& value)
{
    return juce::JSON::toString (value, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none)).toStdString();
}

std::string errorJson (const juce::String& message)
{
    auto object = newObject();
    object.getDynamicObject()->setProperty ("error", message);
    return toJsonText (object);
}

juce::var newObject()
{
    return juce::var (new juce::DynamicObject());
}
} // namespace larkhelm::devservice
