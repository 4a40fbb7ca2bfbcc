// Inputs the fuzz targets in fuzz/ broke or would have broken, kept here so that the
// normal test run guards the mends.
#include <gtest/gtest.h>

#include "catalogue/AssetPaths.h"
#include "service/storage/SettingsStore.h"
#include "service/api/CatalogueIds.h"
#include "service/api/JsonToJuceReader.h"
#include "service/storage/ResultFile.h"
#include "service/net/ServiceConfig.h"
#include "service/api/ServiceRequests.h"
#include "service/text/Utf8Text.h"
#include "support/SandboxHome.h"

#include <limits>
#include <optional>

namespace
{
bool parses (const juce::String& text)
{
    juce::ValueTree tree ("target");
    tree.setProperty ("earlier", 1, nullptr);
    JsonToJuceReader reader;
    const auto parsed = reader.parse (text, tree);

    if (! parsed)
    {
        EXPECT_EQ (tree.getNumProperties(), 1) << "a refused text leaves the tree alone";
    }

    return parsed;
}

juce::ValueTree answerOf (const std::string& bytes)
{
    juce::MemoryInputStream body (bytes.data(), bytes.size(), false);
    return larkhelm::readAnswer (body);
}

std::optional<juce::File> thumbnailOf (const juce::String& address, const juce::File& cache)
{
    juce::ValueTree record (ids::object);
    record.setProperty (ids::imageThumbnail, address, nullptr);
    return larkhelm::thumbnailFile (record, cache, larkhelm::protectedCacheNames());
}

/** A file in the result folder, joined by hand: getChildFile() is what went wrong. */
juce::File inResultFolder (const juce::String& name)
{
    return juce::File (larkhelm::resultFolder().getFullPathName() + "/" + name);
}
} // namespace

TEST (FuzzRegressions, AQuoteHiddenInBytesThatAreNotUtf8CannotUnboundTheNesting)
{
    // juce::String kept these bytes, and juce::JSON's white-space skipping stepped over
    // the quote that the nesting count had taken for the start of a string: 100000 arrays
    // then reached the recursive parser and overflowed the stack.
    for (const std::string hidden : { "\xe9\"\x97", "\xc9\"", "\xf0\xa0\"x" })
    {
        const auto answer = answerOf ("{\"models\": [" + hidden + std::string (100000, '['));
        EXPECT_EQ (answer.getNumProperties(), 0);
        EXPECT_EQ (answer.getNumChildren(), 0);
    }
}

TEST (FuzzRegressions, AnAnswerThatIsNotUtf8IsReadAsLatin1)
{
    struct Case
    {
        const char* name;
        std::string body;
        juce::String artist;
    };
    const Case cases[] = {
        { "Latin-1", "{\"artistName\": \"caf\xe9 cr\xe8me\", \"id\": 3}", juce::String::fromUTF8 ("caf\xc3\xa9 cr\xc3\xa8me") },
        { "UTF-8", "{\"artistName\": \"caf\xc3\xa9\", \"id\": 3}", juce::String::fromUTF8 ("caf\xc3\xa9") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto answer = answerOf (c.body);
        EXPECT_EQ (answer[ids::artistName].toString(), c.artist);
        EXPECT_EQ (answer[ids::id], juce::var (3));
    }
}

TEST (FuzzRegressions, JsonNumbersThatJuceWouldOverflowAreRefused)
{
    // juce::JSON adds a number's leading digits up in an int64 and its exponent's in an
    // int with no check; the digits after a decimal point are read another way.
    struct Case
    {
        const char* text;
        bool parsed;
    };
    const Case cases[] = {
        { "[9223372036854775807]", true },
        { "[-9223372036854775807]", true },
        { "[000000000000000000000000000001]", true },
        { "[9223372036854775808]", false },
        { "[-9223372036854775808]", false },
        { "{\"id\": 99999999999999999999}", false },
        { "[12345678901234567890.5]", false },
        { "[0.123456789012345678901234567890]", true },
        { "[1e999999999]", true },
        { "[1.5E+999999999]", true },
        { "[1e-999999999]", true },
        { "[1e1000000000]", false },
        { "[2.5E-1000000000]", false },
        { "[1e00000000000000000007]", true },
        { "[-x1234567890123456789]", false },
        { "[\"99999999999999999999\", \"1e1000000000\"]", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (parses (c.text), c.parsed);
    }
}

TEST (FuzzRegressions, UploadIdOutsideIntNamesNoJob)
{
    constexpr auto highest = std::numeric_limits<int>::max();

    struct Case
    {
        const char* body;
        std::optional<int> id;
    };
    const Case cases[] = {
        { R"({"id": 17})", 17 },
        { R"({"id": 2147483647})", highest },
        { R"({"id": 2147483648})", std::nullopt },
        { R"({"id": 12.9})", 12 },
        { R"({"id": -12.9})", std::nullopt },
        { R"({"id": 1e10})", std::nullopt },
        { R"({"id": -1e10})", std::nullopt },
        { R"({"id": 1e400})", std::nullopt },
        { R"({"id": "42"})", 42 },
        { R"({"id": "99999999999"})", std::nullopt },
        { R"({"id": null})", std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        const auto answer = answerOf (c.body);
        ASSERT_TRUE (answer.hasProperty (ids::id));
        EXPECT_EQ (larkhelm::readJobId (answer), c.id);
    }
}

TEST (FuzzRegressions, ThumbnailPathEndingInADotIsRefused)
{
    const auto cache = larkhelm::test::freshFolder ("cache");

    // juce::File leaves a last "." in the path, where it names the folder above.
    struct Case
    {
        const char* address;
        const char* expected;
    };
    const Case cases[] = {
        { "https://cdn.test/img/.", nullptr },
        { "https://cdn.test/Larkhelm.settings/.", nullptr },
        { "https://cdn.test/.token/.", nullptr },
        { "https://cdn.test/img/./pic.png", "img/pic.png" },
        { "https://cdn.test/img./pic.png", "img./pic.png" },
        { "https://cdn.test/a/.b", "a/.b" },
        { "https://cdn.test/a/b.", "a/b." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        const auto file = thumbnailOf (c.address, cache);

        if (c.expected == nullptr)
        {
            EXPECT_FALSE (file.has_value()) << file->getFullPathName();
        }
        else
        {
            ASSERT_TRUE (file.has_value());
            EXPECT_EQ (file->getFullPathName(), cache.getFullPathName() + "/" + c.expected);
        }
    }
}

TEST (FuzzRegressions, ResultTargetOfANameStartingWithATildeStaysInTheFolder)
{
    const auto folder = larkhelm::resultFolder();
    ASSERT_TRUE (folder.isAChildOf (larkhelm::test::sandboxHome()));
    folder.deleteRecursively();

    // getChildFile() took such a name for a home folder: a relative path was the result.
    for (const auto* name : { "~draft.wav", "~", "~root.mp3" })
    {
        SCOPED_TRACE (name);
        const auto input = juce::File ("/music").getChildFile ("./" + juce::String (name));
        const auto stem = input.getFileNameWithoutExtension() + " (Tenor)";

        const auto first = larkhelm::chooseResultTarget (input, "Tenor");
        EXPECT_EQ (first, inResultFolder (stem + ".wav"));
        EXPECT_EQ (first.getParentDirectory(), folder);

        ASSERT_TRUE (first.create());
        const auto second = larkhelm::chooseResultTarget (input, "Tenor");
        EXPECT_EQ (second, inResultFolder (stem + "(2).wav"));
        EXPECT_FALSE (second.exists());
    }

    folder.deleteRecursively();
}

TEST (FuzzRegressions, ResultNumbersAreAddedAfterAnArtistNameOfDigits)
{
    const auto folder = larkhelm::resultFolder();
    folder.deleteRecursively();
    const juce::File input ("/music/take.wav");

    // JUCE's numbering took the artist's bracket for an earlier number: "1975" went on as
    // "(1976)", and "2147483647" overflowed an int.
    for (const auto* artist : { "1975", "2147483647", "Tenor" })
    {
        SCOPED_TRACE (artist);
        const auto stem = "take (" + juce::String (artist) + ")";

        for (const auto* suffix : { "", "(2)", "(3)" })
        {
            const auto target = larkhelm::chooseResultTarget (input, artist);
            EXPECT_EQ (target, inResultFolder (stem + suffix + ".wav"));
            ASSERT_TRUE (target.create());
        }
    }

    folder.deleteRecursively();
}

TEST (FuzzRegressions, EscapedBytesThatAreNotUtf8InAHostAreRefusedWithoutOverrunningTheText)
{
    // libcurl decodes escapes in the host name; juce::String then copied the decoded bytes
    // into room it had measured by decoding them as UTF-8, which an overlong or cut
    // sequence makes too short.
    for (const char* address : { "http://%c0%80localhost/", "http://%e0%80%80127.0.0.1/", "http://%ff%fe/",
                                 "http://127.0.0.1%f0%90/", "https://%ed%a0%80/" })
    {
        SCOPED_TRACE (address);
        EXPECT_FALSE (larkhelm::mayCarryToken (juce::URL (address)));
        EXPECT_FALSE (larkhelm::isFetchableAddress (juce::URL::createWithoutParsing (address)));
    }
}

TEST (FuzzRegressions, TextFromOutsideKeepsWellFormedUtf8AndMarksEveryBrokenSequence)
{
    struct Case
    {
        std::string bytes;
        const char* expected; // UTF-8
    };

    const Case cases[] = {
        { "plain", "plain" },
        { "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa4", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa4" },
        { "\xc0\x80tail", "\xef\xbf\xbd\xef\xbf\xbdtail" },                         // overlong zero
        { "\xe0\x80\xaf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },                 // overlong slash
        { "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },                 // a surrogate
        { "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // above U+10FFFF
        { "ab\xe2\x82", "ab\xef\xbf\xbd\xef\xbf\xbd" },                             // cut at the end
        { "\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd" },
        { std::string ("one\0two", 7), "one" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        const auto expected = juce::String::fromUTF8 (c.expected);
        EXPECT_EQ (larkhelm::stringFromUtf8 (c.bytes.data(), c.bytes.size()), expected);

        if (c.bytes.find ('\0') == std::string::npos)
        {
            EXPECT_EQ (larkhelm::stringFromUtf8 (c.bytes.c_str()), expected);
        }
    }

    EXPECT_TRUE (larkhelm::stringFromUtf8 (nullptr).isEmpty());
}
