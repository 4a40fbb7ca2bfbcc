/*
 * Checks how a result's address is rebuilt: spaces, non-ASCII letters and some signs in the path
 * become percent escapes, while a query or fragment stays as it came. A table covers whole
 * addresses, then single segments are held against JUCE's own escaping, and last a very long
 * address must come out exact. A percent sign counts as plain text, so done%20already becomes
 * done%2520already.
 */
#include <gtest/gtest.h>

#include "service/text/AddressEscaping.h"

TEST (ResultAddress, LastSegmentIsEscapedAndTheRestKept)
{
    struct Case
    {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        { "https://files.test/jobs/my out/My Song (Tenor).wav", "https://files.test/jobs/my%20out/My%20Song%20(Tenor).wav" },
        { "https://files.test/a/plain.wav", "https://files.test/a/plain.wav" },
        { "https://files.test/a/done%20already.wav", "https://files.test/a/done%2520already.wav" },
        { "https://files.test/a/Ünïcode name.wav", "https://files.test/a/%C3%9Cn%C3%AFcode%20name.wav" },
        { "https://files.test/a/x,$_-.*!'().wav", "https://files.test/a/x,$_-.*!'().wav" },
        { "https://files.test/a/b&c=d+e;f.wav", "https://files.test/a/b%26c%3Dd%2Be%3Bf.wav" },
        { "https://files.test/my out/take 1.wav?X-Sig=a%2Fb c&exp=1", "https://files.test/my%20out/take%201.wav?X-Sig=a%2Fb c&exp=1" },
        { "https://files.test/out/take 1.wav#t=1/2", "https://files.test/out/take%201.wav#t=1/2" },
        { "https://files.test/out/take 1.wav?a=1#b?c", "https://files.test/out/take%201.wav?a=1#b?c" },
        { "https://files.test/out/?name=x y", "https://files.test/out/?name=x y" },
        { "https://files.test/dir/", "https://files.test/dir/" },
        { "no slash at all.wav", "no%20slash%20at%20all.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto url = larkhelm::rebuildResultUrl (juce::String::fromUTF8 (c.path));
        // toString (false) leaves out parameters that JUCE has split off. Both forms must equal
        // the whole text, so the query has to stay part of the address and not be parsed into
        // parameters.
        EXPECT_EQ (url.toString (true), juce::String (c.expected));
        EXPECT_EQ (url.toString (false), juce::String (c.expected));
        EXPECT_FALSE (url.isEmpty());
    }
}

TEST (ResultAddress, EmptyTextGivesAnEmptyAddress)
{
    EXPECT_TRUE (larkhelm::rebuildResultUrl ({}).isEmpty());
    EXPECT_EQ (larkhelm::rebuildResultUrl ({}), juce::URL());
}

TEST (ResultAddress, SegmentEscapingMatchesJuceForEveryByte)
{
    // Every code point below 0x800 (one- and two-byte UTF-8), some wider ones, and mixes.
    juce::StringArray segments { "", "%", "%%41", "a b", "\t\r\n", "x\x7f", "(", ")", "~", "@:/?#[]" };

    juce::String everyCodePoint;
    // Starts at 1 because a zero would end the string.
    for (juce::juce_wchar c = 1; c < 0x800; ++c)
        everyCodePoint += juce::String::charToString (c);
    segments.add (everyCodePoint);
    segments.add (juce::String::fromUTF8 ("\xe2\x82\xac \xf0\x9f\x8e\xa4 \xe4\xb8\xad.wav"));

    for (const auto& segment : segments)
    {
        SCOPED_TRACE (segment.substring (0, 40).toStdString());
        // The false says that the text is a path and not a parameter, for which JUCE escapes a
        // different set of characters.
        EXPECT_EQ (larkhelm::escapePathSegment (segment), juce::URL::addEscapeChars (segment, false));
    }
}

TEST (ResultAddress, LongAddressesAreEscapedWhole)
{
    // Megabyte-long folders and names with hundreds of thousands of spaces: escaping
    // them one copy per space would take minutes; the result must still be exact.
    const auto folder = juce::String::repeatedString ("d e/", 200000);
    const auto name = juce::String::repeatedString ("a b", 400000);
    // There are 600,000 spaces in all, and each grows from one character to three.
    const auto url = larkhelm::rebuildResultUrl ("https://files.test/" + folder + name + ".wav");

    EXPECT_EQ (url.toString (false), "https://files.test/" + juce::String::repeatedString ("d%20e/", 200000)
                                         + juce::String::repeatedString ("a%20b", 400000) + ".wav");
}
