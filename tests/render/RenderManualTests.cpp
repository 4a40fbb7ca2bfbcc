// The manual page and --help describe one program: what either names that the other does
// not is a mistake in one of them.

#include <gtest/gtest.h>

#include "RenderArguments.h"

#include <regex>
#include <set>

namespace
{
using Names = std::set<std::string>;

/** The manual page as a reader sees its words: troff's escapes for "-", "\" and quotes
    undone and font changes dropped, the request names kept out.
*/
std::string manualText()
{
    const auto page = juce::File (LARKHELM_RENDER_MANUAL).loadFileAsString();
    juce::StringArray words;

    for (auto line : juce::StringArray::fromLines (page))
    {
        if (line.startsWith (".\\\""))
            continue;

        if (line.startsWithChar ('.'))
            line = line.fromFirstOccurrenceOf (" ", false, false);

        words.add (line.replace ("\\-", "-").replace ("\\e", "\\").replace ("\\(dq", "\"").replace ("\\fI", "").replace ("\\fR", "").replace ("\\fB", ""));
    }

    return words.joinIntoString ("\n").toStdString();
}

Names matches (const std::string& text, const char* pattern)
{
    Names found;
    const std::regex expression (pattern);

    for (auto it = std::sregex_iterator (text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it)
        found.insert ((*it)[1].str());

    return found;
}

Names options (const std::string& text) { return matches (text, R"((--[a-z][a-z-]*))"); }
Names variables (const std::string& text) { return matches (text, R"(\b([A-Z][A-Z0-9]*_[A-Z0-9_]+|[a-z]+_proxy|TERM)\b)"); }

Names signalNames (const std::string& text)
{
    auto found = matches (text, R"(\b(SIG[A-Z]+)\b)");
    found.erase ("SIGNALS"); // the manual page's heading
    return found;
}

/** The statuses listed under the heading, up to the next heading. */
Names exitStatuses (const std::string& text, const std::string& heading, const char* entry)
{
    const auto start = text.find (heading);
    EXPECT_NE (start, std::string::npos) << heading;

    if (start == std::string::npos)
        return {};

    auto section = text.substr (start + heading.size());
    const std::regex nextHeading (R"(\n(SIGNALS|Signals:|ENVIRONMENT|FILES)\b)");

    if (std::smatch next; std::regex_search (section, next, nextHeading))
        section = section.substr (0, (size_t) next.position());

    return matches (section, entry);
}

std::string joined (const Names& names)
{
    std::string text;

    for (const auto& name : names)
        text += name + " ";

    return text;
}
} // namespace

TEST (RenderManual, TheManualPageAndHelpNameTheSameOptionsVariablesSignalsAndStatuses)
{
    const auto help = larkhelm::renderUsage().toStdString();
    const auto manual = manualText();
    ASSERT_FALSE (manual.empty()) << LARKHELM_RENDER_MANUAL;

    EXPECT_EQ (options (manual), options (help)) << "manual: " << joined (options (manual)) << "\nhelp: " << joined (options (help));
    EXPECT_EQ (variables (manual), variables (help)) << "manual: " << joined (variables (manual)) << "\nhelp: " << joined (variables (help));
    EXPECT_EQ (signalNames (manual), signalNames (help)) << "manual: " << joined (signalNames (manual)) << "\nhelp: " << joined (signalNames (help));

    // The manual page's entries stand alone on a line after ".TP"; --help's lead their lines.
    const auto manualStatuses = exitStatuses (manual, "EXIT STATUS", R"(\n(\d+)\n)");
    const auto helpStatuses = exitStatuses (help, "Exit status:", R"(\n  (\d+) )");
    EXPECT_EQ (manualStatuses, helpStatuses) << "manual: " << joined (manualStatuses) << "\nhelp: " << joined (helpStatuses);
    EXPECT_EQ (helpStatuses, (Names { "0", "1", "2" })) << "a stopped run dies by its signal instead of exiting";

    // What the program reads, whichever text is read.
    for (const auto* name : { "LARKHELM_TOKEN", "LARKHELM_WEB_BASE_URL", "LARKHELM_UPLOAD_URL", "LARKHELM_CA_FILE", "http_proxy",
                              "https_proxy", "all_proxy", "no_proxy", "TERM" })
        EXPECT_EQ (variables (help).count (name), 1u) << name;

    for (const auto* name : { "SIGINT", "SIGTERM", "SIGHUP", "SIGPIPE" })
        EXPECT_EQ (signalNames (help).count (name), 1u) << name;
}
