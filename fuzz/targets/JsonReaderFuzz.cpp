// JSON text of any kind into JsonToJuceReader::parse, on a small stack: no crash, no
// undefined behaviour, a refused text leaves the tree alone, and nothing nested deeper
// than the reader's bound ever gets through.
#include "service/api/JsonToJuceReader.h"
#include "support/FuzzSupport.h"

namespace
{
int nestingOf (const juce::var& value)
{
    int deepest = 0;

    if (const auto* array = value.getArray())
    {
        for (const auto& element : *array)
            deepest = juce::jmax (deepest, nestingOf (element));

        return deepest + 1;
    }

    if (const auto* object = value.getDynamicObject())
    {
        for (const auto& member : object->getProperties())
            deepest = juce::jmax (deepest, nestingOf (member.value));

        return deepest + 1;
    }

    return 0;
}

void checkOneText (const juce::String& text)
{
    juce::ValueTree tree ("target");
    tree.setProperty ("earlier", 1, nullptr);
    tree.appendChild (juce::ValueTree ("kept"), nullptr);

    JsonToJuceReader reader;

    if (! reader.parse (text, tree))
    {
        if (tree.getNumProperties() != 1 || tree.getNumChildren() != 1 || tree.getChild (0).getNumChildren() != 0)
            larkhelm::fuzz::fail ("a refused text leaves the tree untouched", text);

        return;
    }

    const auto nesting = nestingOf (reader.document);

    if (nesting > JsonToJuceReader::maxNestingDepth)
        larkhelm::fuzz::fail ("nothing deeper than maxNestingDepth is accepted",
                              "nesting " + juce::String (nesting) + " in " + text.substring (0, 200));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    larkhelm::fuzz::enterSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = larkhelm::fuzz::bodyText (data, size);

    larkhelm::fuzz::runOnSmallStack ([&] {
        checkOneText (text);

        // Below as many brackets as the bound allows, any bracket of the text's own is one
        // too many: a miscount of a single level shows there. Trees that deep are slow to
        // build in JUCE, so a text the limits pass as it stands goes to juce::JSON alone.
        const auto wrapped = juce::String::repeatedString ("[", JsonToJuceReader::maxNestingDepth) + text
                           + juce::String::repeatedString ("]", JsonToJuceReader::maxNestingDepth);
        juce::var document;

        if (JsonToJuceReader::isWithinParserLimits (wrapped))
        {
            juce::JSON::parse (wrapped, document);
        }
        else
        {
            juce::ValueTree tree ("target");
            JsonToJuceReader reader;

            if (reader.parse (wrapped, tree))
                document = reader.document;
        }

        if (nestingOf (document) > JsonToJuceReader::maxNestingDepth)
            larkhelm::fuzz::fail ("nothing deeper than maxNestingDepth is accepted",
                                  "nesting " + juce::String (nestingOf (document)) + " in " + wrapped.substring (0, 300));
    });

    return 0;
}
