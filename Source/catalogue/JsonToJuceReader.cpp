/*
 * Converts JSON text into a ValueTree: the text is scanned for nesting depth, parsed into a
 * juce::var, then walked recursively. Objects and arrays become child trees, plain values become
 * properties. The scan comes first because parsing recurses with the nesting, so text nested too
 * deeply has to be turned away before it can exhaust the stack.
 */
#include "catalogue/JsonToJuceReader.h"

#include "catalogue/CatalogueIds.h"

#include <cstring>

namespace
{
bool isAsciiWhitespace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
} // namespace

JsonToJuceReader::JsonToJuceReader() : juce::Thread ("json reader thread") {}

JsonToJuceReader::~JsonToJuceReader()
{
    // -1 waits without a limit, so the thread has ended before the members it uses are destroyed.
    stopThread (-1);
}

bool JsonToJuceReader::isWithinParserLimits (const juce::String& text)
{
    int depth = 0;
    char quote = 0;

    for (auto* c = text.toRawUTF8(); *c != 0; ++c)
    {
        if (quote != 0)
        {
            // Most of an answer is string content: jump to the next quote or backslash.
            c += std::strcspn (c, quote == '"' ? "\"\\" : "'\\");

            if (*c == 0)
                break;

            if (*c == '\\')
            {
                // Steps over the escaped character, so that \" does not close the string. At the
                // end of the text the loop has to stop here, or its own ++c would pass the
                // terminator.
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
            // Held at 0, so that stray closing brackets cannot offset later opening ones: after
            // "]]" the next "[" still counts as 1.
            depth = juce::jmax (0, depth - 1);
        }
        else if (*c == '-')
        {
            // juce::JSON skips white space after a minus and then takes the next character
            // as the number's first digit whatever it is, so a quote there opens no string.
            // Bytes outside ASCII are skipped too: some locales count them as white space.
            while (isAsciiWhitespace (c[1]) || (unsigned char) c[1] >= 0x80)
                ++c;

            if (c[1] == 0)
                return false;

            // Steps onto the character taken as the digit, which the loop's ++c then passes: in
            // -"[ the quote is skipped and the bracket counts.
            ++c;
        }
    }

    return true;
}

bool JsonToJuceReader::parse (const juce::String& text, juce::ValueTree& tree)
{
    // A ValueTree is a handle to shared data, so filling target fills the caller's tree.
    target = tree;

    if (! isWithinParserLimits (text))
        return false;

    juce::var parsed;

    if (juce::JSON::parse (text, parsed).failed())
        return false;

    document = std::move (parsed);
    convertObject (document, target, 0);
    return true;
}

void JsonToJuceReader::run()
{
    if (lock != nullptr)
        lock->enter();

    convertObject (document, target, 0);

    if (lock != nullptr)
        lock->exit();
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

    // Runs from the last member to the first, so children come out in reverse: {"a": [], "b": {}}
    // gives b, then a.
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
            // Named by the element's index and stored as text: [5, {"x": 1}, 7] gives "0" = "5"
            // and "2" = "7", while the object becomes a child and leaves no property "1".
            tree.setProperty (juce::String (i), element.toString(), nullptr);
        }
    }
}
