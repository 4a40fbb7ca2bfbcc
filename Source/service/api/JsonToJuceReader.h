#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Converts a JSON text into a juce::ValueTree.

    Objects become the tree's properties (scalar members, with their JSON types) and
    children typed by the member name (object and array members), all in reverse member
    order. Arrays keep their order: object and array elements become children of type
    "object", other elements become text properties named "0", "1", ...

    Texts nested deeper than maxNestingDepth are refused before JUCE's recursive
    parser sees them, so that an answer cannot exhaust the stack of the calling thread.
*/
class JsonToJuceReader final
{
public:
    /** The deepest bracket nesting accepted; the catalogue needs 3. */
    static constexpr int maxNestingDepth = 64;

    JsonToJuceReader() = default;

    /** Points target at the caller's tree and parses text into document; a text that
        is not UTF-8 is read as Latin-1. Returns false, leaving the tree untouched, when
        the text is not JSON or goes beyond what isWithinParserLimits() allows; otherwise
        converts document into the tree and returns true.
    */
    bool parse (const juce::String& text, juce::ValueTree& tree);

    /** True when juce::JSON can be given the text safely: it is strict UTF-8, its
        brackets nest no deeper than maxNestingDepth, counted outside string literals
        the way juce::JSON reads them, no minus sign stands at its end (which juce::JSON
        would read past), and no number's leading digits exceed an int64 nor its
        exponent's 999999999 (which juce::JSON would add up past their range).
    */
    static bool isWithinParserLimits (const juce::String& text);

    /** Converts a parsed JSON value into tree; false when the value is neither an
        object nor an array, or nests deeper than maxNestingDepth.
    */
    static bool convertObject (const juce::var& value, juce::ValueTree& tree, int depth);

    /** Converts the elements of a JSON array into tree. */
    static void convertArray (const juce::Array<juce::var>& array, juce::ValueTree& tree, int depth);

    juce::ValueTree target;
    juce::var document;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JsonToJuceReader)
};
