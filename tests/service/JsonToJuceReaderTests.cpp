/*
 * Pins how JsonToJuceReader turns JSON text into a juce::ValueTree and which texts it refuses. The
 * conversion tests go through convert, which parses into an empty tree named target and hands it
 * back; propertyNames and childTypes flatten one level into string lists, so a single comparison
 * covers names, order and count. The refusal tests start from filledTree and end in
 * expectUntouched, because an empty tree could not show that earlier content survived. The deep
 * inputs for the nesting limit come from nested.
 */
#include <gtest/gtest.h>

#include "service/api/CatalogueIds.h"
#include "service/api/JsonToJuceReader.h"

namespace
{
// A refusal shows only through parsed; with the default null the result is dropped and the tree
// comes back as parse left it.
juce::ValueTree convert (const juce::String& text, bool* parsed = nullptr)
{
    juce::ValueTree tree ("target");
    JsonToJuceReader reader;
    const auto result = reader.parse (text, tree);

    if (parsed != nullptr)
        *parsed = result;

    return tree;
}

juce::StringArray propertyNames (const juce::ValueTree& tree)
{
    juce::StringArray names;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.add (tree.getPropertyName (i).toString());

    return names;
}

juce::StringArray childTypes (const juce::ValueTree& tree)
{
    juce::StringArray types;

    for (const auto& child : tree)
        types.add (child.getType().toString());

    return types;
}

// The bare 1 sits inside depth pairs, so nested (3) is [[[1]]]. With other brackets a level can
// carry a key: two levels of {"k": and } give {"k":{"k":1}}.
juce::String nested (int depth, const juce::String& open = "[", const juce::String& close = "]")
{
    return juce::String::repeatedString (open, depth) + "1" + juce::String::repeatedString (close, depth);
}

/** A tree that already holds something, to see that a refused text leaves it alone. */
juce::ValueTree filledTree()
{
    juce::ValueTree tree ("target");
    tree.setProperty ("earlier", 1, nullptr);
    tree.appendChild (juce::ValueTree ("kept"), nullptr);
    return tree;
}

// Compares complete name lists, so anything added beside earlier or kept fails; the last check
// catches nodes added below kept.
void expectUntouched (const juce::ValueTree& tree)
{
    EXPECT_EQ (propertyNames (tree), juce::StringArray ("earlier"));
    EXPECT_EQ (childTypes (tree), juce::StringArray ("kept"));
    EXPECT_EQ (tree.getChild (0).getNumChildren(), 0);
}
} // namespace

TEST (JsonToJuceReader, ObjectMembersStandInReverseOrder)
{
    bool parsed = false;
    // Properties and children are separate lists, each filled from the back: a, b, e give e, b, a,
    // and c, d give d, c. The empty array d still becomes a child.
    const auto tree = convert (R"({"a": 1, "b": 2, "c": {"x": 1}, "d": [], "e": "last"})", &parsed);

    EXPECT_TRUE (parsed);
    EXPECT_EQ (tree.getType().toString(), "target");
    EXPECT_EQ (propertyNames (tree), juce::StringArray ("e", "b", "a"));
    EXPECT_EQ (childTypes (tree), juce::StringArray ("d", "c"));
    EXPECT_EQ (tree.getChild (1)["x"], juce::var (1));
}

TEST (JsonToJuceReader, ModelListKeepsTheArrayOrder)
{
    const auto tree = convert (R"({"models": [{"artistName": "First", "bio": "one"},
                                             {"artistName": "Second"},
                                             {"artistName": "Third"}]})");

    EXPECT_EQ (tree.getNumProperties(), 0);
    ASSERT_EQ (tree.getNumChildren(), 1);

    const auto list = tree.getChildWithName (ids::models);
    // An array of objects becomes one child named after the member, with a node of type object per
    // element. A missing element stops the test here, before the lookups below read it.
    ASSERT_EQ (childTypes (list), juce::StringArray ("object", "object", "object"));
    EXPECT_EQ (list.getChild (0)[ids::artistName].toString(), "First");
    EXPECT_EQ (list.getChild (0)[ids::bio].toString(), "one");
    EXPECT_EQ (list.getChild (1)[ids::artistName].toString(), "Second");
    EXPECT_EQ (list.getChild (2)[ids::artistName].toString(), "Third");
}

TEST (JsonToJuceReader, NestedArrayBecomesAnObjectChildWithTextProperties)
{
    const auto tree = convert (R"({"x": [[1, 2]]})");

    const auto x = tree.getChildWithName ("x");
    ASSERT_EQ (childTypes (x), juce::StringArray ("object"));

    const auto inner = x.getChild (0);
    EXPECT_EQ (propertyNames (inner), juce::StringArray ("0", "1"));
    // juce::var compares across types, so 1 equals "1"; without this check a number kept as a
    // number would pass the next line too.
    EXPECT_TRUE (inner["0"].isString());
    EXPECT_EQ (inner["0"], juce::var ("1"));
    EXPECT_EQ (inner["1"], juce::var ("2"));
}

TEST (JsonToJuceReader, TopLevelArrayIsConvertedIntoTheTargetItself)
{
    // With no member name to make a child from, the elements land in target directly: objects and
    // arrays as children, the 7 as a property named by its array index, 1. Child positions drift
    // from array positions, so the element at index 3 is child 2.
    const auto tree = convert (R"([{"a": 1}, 7, [true], {"a": 2}])");

    EXPECT_EQ (childTypes (tree), juce::StringArray ("object", "object", "object"));
    EXPECT_EQ (tree.getChild (0)["a"], juce::var (1));
    EXPECT_EQ (tree.getChild (1)["0"], juce::var ("1"));
    EXPECT_EQ (tree.getChild (2)["a"], juce::var (2));
    EXPECT_EQ (propertyNames (tree), juce::StringArray ("1"));
    EXPECT_EQ (tree["1"], juce::var ("7"));
}

TEST (JsonToJuceReader, ScalarMembersKeepTheirTypesAndArrayElementsBecomeText)
{
    const auto tree = convert (R"({"int": 42, "negative": -5, "big": 5000000000, "real": 1.5,
                                   "yes": true, "no": false, "text": "Tenor", "nothing": null,
                                   "list": [42, 5000000000, 1.5, true, false, null, "Tenor"]})");

    struct Case
    {
        const char* name;
        // The type is checked apart from the value, since juce::var equality does not tell int
        // from int64.
        bool (juce::var::*isType)() const noexcept;
        juce::var value;
    };
    // 5000000000 is above 2147483647, the largest 32-bit int, so it must come back as int64. The
    // cast picks that juce::var constructor where the literal's own type would be long.
    const Case cases[] = {
        { "int", &juce::var::isInt, 42 },
        { "negative", &juce::var::isInt, -5 },
        { "big", &juce::var::isInt64, (juce::int64) 5000000000 },
        { "real", &juce::var::isDouble, 1.5 },
        { "yes", &juce::var::isBool, true },
        { "no", &juce::var::isBool, false },
        { "text", &juce::var::isString, "Tenor" },
        { "nothing", &juce::var::isVoid, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Reading a missing property also yields a void var, so without this check a dropped null
        // member would pass.
        ASSERT_TRUE (tree.hasProperty (c.name));
        EXPECT_TRUE ((tree[c.name].*c.isType)());
        EXPECT_EQ (tree[c.name], c.value);
    }

    const auto list = tree.getChildWithName ("list");
    // Booleans turn into 1 and 0, and null into an empty text that still takes its index, so Tenor
    // stays at 6.
    const juce::StringArray texts { "42", "5000000000", "1.5", "1", "0", "", "Tenor" };

    ASSERT_EQ (list.getNumProperties(), texts.size());

    for (int i = 0; i < texts.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (list[juce::Identifier (juce::String (i))].isString());
        EXPECT_EQ (list[juce::Identifier (juce::String (i))].toString(), texts[i]);
    }
}

TEST (JsonToJuceReader, TextThatIsNotJsonLeavesTheTreeUntouched)
{
    // Besides plain text and cut-off documents, this covers top-level scalars, which are valid
    // JSON but neither object nor array, and single-quoted keys.
    const char* refused[] = { "not json", "{", R"({"a": )", R"({"a": 1,)", "[1, 2", "42", R"("text")",
                              "<html><body>502 Bad Gateway</body></html>", R"({'a': 1})", "[-" };

    for (auto* text : refused)
    {
        SCOPED_TRACE (text);
        auto tree = filledTree();
        JsonToJuceReader reader;

        EXPECT_FALSE (reader.parse (text, tree));
        expectUntouched (tree);
    }

    // juce::JSON takes an empty text as an empty document: nothing is added.
    auto tree = filledTree();
    JsonToJuceReader reader;
    reader.parse ({}, tree);
    expectUntouched (tree);
}

TEST (JsonToJuceReader, NestingIsBoundedBeforeParsing)
{
    constexpr auto bound = JsonToJuceReader::maxNestingDepth;

    struct Case
    {
        juce::String name, text;
        bool accepted;
    };
    // Arrays and objects count together: bound - 1 objects inside one array sit exactly at the
    // bound. Brackets within a string are text, and an escaped quote must not end that string, or
    // its 100000 brackets would be counted. The single-quote and minus cases work the other way: a
    // scan that took each double quote as a delimiter would see a string between the first two and
    // miss the 100000 real brackets.
    const Case cases[] = {
        { "arrays at the bound", nested (bound), true },
        { "objects at the bound", "[" + nested (bound - 1, R"({"k":)", "}") + "]", true },
        { "arrays one past the bound", nested (bound + 1), false },
        { "100000 arrays", nested (100000), false },
        { "100000 objects", nested (100000, R"({"k":)", "}"), false },
        { "100000 unclosed", juce::String::repeatedString ("[", 100000), false },
        { "brackets inside a string do not count", "{\"s\": \"" + nested (100000) + "\"}", true },
        { "an escaped quote does not end the string", R"({"s": "\")" + nested (100000) + "\"}", true },
        { "a single-quoted string hides no brackets", R"(['"', )" + nested (100000) + R"(, '"'])", false },
        { "a quote read as a digit hides no brackets", R"([-", )" + nested (100000) + R"(, "x"])", false },
        { "a dangling minus sign", R"({"a": -   )", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        auto tree = filledTree();
        JsonToJuceReader reader;

        EXPECT_EQ (reader.parse (c.text, tree), c.accepted);

        if (! c.accepted)
            expectUntouched (tree);
    }

    // At the bound the whole depth is converted.
    auto tree = convert (nested (bound));
    int depth = 0;

    // Follows the first child down; the innermost 1 is a property and adds no level.
    for (auto level = tree; level.getNumChildren() > 0; level = level.getChild (0))
        ++depth;

    // The outermost array is the target itself and makes no child: [[[1]]] is nested 3 deep and
    // gives 2.
    EXPECT_EQ (depth, bound - 1);
}

TEST (JsonToJuceReader, HugeStringsAndWrongTypesAreKept)
{
    // 20971520 characters, to show that no length limit cuts a string.
    const auto huge = juce::String::repeatedString ("x", 20 * 1024 * 1024);
    const auto tree = convert (R"({"id": ")" + huge + R"(", "audio_file_path": 12, "models": 5, "infer_hash": {"x": []}})");

    EXPECT_EQ (tree[ids::id].toString().length(), huge.length());
    EXPECT_EQ (tree[ids::audioFilePath].toString(), "12");
    // The JSON value, not the name, decides between property and child: models as a number is a
    // property here, while infer_hash as an object is a child.
    EXPECT_EQ (tree[ids::models], juce::var (5));
    EXPECT_FALSE (tree.hasProperty (ids::inferHash));
    EXPECT_TRUE (tree.getChildWithName (ids::inferHash).isValid());
}
