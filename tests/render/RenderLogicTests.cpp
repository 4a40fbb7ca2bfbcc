/*
 * Checks the decisions larkhelm-render makes in plain functions: how arguments are read, which
 * token and artist are chosen, how a batch's result becomes a status and a reason, and how
 * progress and file names are shown. Inputs are built in memory, so no program is started and no
 * service is needed. Many tests run a table of cases through one function and print the failing
 * case beside the expectation. They share just a constant folder and the parse helper, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include "ArtistChoice.h"
#include "BatchOutcome.h"
#include "ProgressDisplay.h"
#include "RenderArguments.h"
#include "TerminalText.h"
#include "TokenChoice.h"
#include "service/api/CatalogueIds.h"

namespace
{
// Relative paths are expected to resolve against this folder and not against the one the tests run
// in. It is a name for comparing paths; the tests do not create it.
const juce::File workingFolder ("/work/takes");

// Splits a line at spaces outside double quotes, much as a shell would, and hands the pieces to
// the parser. The quotes come off last, and that order matters: the piece "" is still two
// characters long when empty strings are removed, so an argument given as empty survives and
// reaches the parser as an empty string. Doubled spaces leave nothing behind.
larkhelm::ParsedArguments parse (const juce::String& commandLine)
{
    juce::StringArray args;
    args.addTokens (commandLine, " ", "\"");
    args.trim();
    args.removeEmptyStrings();

    for (auto& a : args)
        a = a.unquoted();

    return larkhelm::parseRenderArguments (args, workingFolder);
}
} // namespace

// Files stand before, between and after the options here, and -3 begins with a dash yet has to be
// read as the value of --pitch.
TEST (RenderArguments, ReadsEveryOptionInAnyOrder)
{
    const auto parsed = parse ("a.wav --artist \"Tenor Two\" --pitch -3 --output-dir out --jobs 4 /abs/b.mp3");
    ASSERT_TRUE (parsed.isValid()) << parsed.error;
    const auto& a = parsed.arguments;

    EXPECT_EQ (a.artists, juce::StringArray ("Tenor Two"));
    EXPECT_EQ (a.pitch, -3);
    EXPECT_FALSE (a.autoPitch);
    EXPECT_EQ (a.outputFolder, workingFolder.getChildFile ("out"));
    EXPECT_EQ (a.jobs, 4);
    ASSERT_EQ (a.files.size(), 2);
    EXPECT_EQ (a.files[0], workingFolder.getChildFile ("a.wav")) << "relative to the working folder";
    EXPECT_EQ (a.files[1], juce::File ("/abs/b.mp3"));
}

TEST (RenderArguments, ArtistGivenSeveralTimesNamesEachVoiceOnceInOrder)
{
    // Tenor comes first and last: the repeat is dropped and the name keeps its first place. Both
    // spellings of the option add to the same list.
    const auto parsed = parse ("--artist Tenor a.wav --artist=Alto --artist \"Tenor Two\" --artist Tenor b.wav");
    ASSERT_TRUE (parsed.isValid()) << parsed.error;
    EXPECT_EQ (parsed.arguments.artists, juce::StringArray ("Tenor", "Alto", "Tenor Two"));
    EXPECT_EQ (parsed.arguments.files.size(), 2);

    EXPECT_FALSE (parse ("--artist Tenor --artist= a.wav").isValid()) << "an empty name among them is still refused";
}

TEST (RenderArguments, DefaultsAndTheOtherSpellings)
{
    const auto defaults = parse ("--artist Bass x.wav");
    ASSERT_TRUE (defaults.isValid()) << defaults.error;
    EXPECT_EQ (defaults.arguments.pitch, 0);
    EXPECT_EQ (defaults.arguments.jobs, 2);
    EXPECT_EQ (defaults.arguments.outputFolder, juce::File()) << "empty: the desktop's result folder";

    // The value on --auto-pitch is the one thing wrong in this line; the next line shows the other
    // spellings being accepted.
    const auto withEquals = parse ("--artist=Alto --pitch=+12 --jobs=1 --auto-pitch=x -- --not-an-option.wav");
    EXPECT_FALSE (withEquals.isValid()) << "--auto-pitch takes no value";

    const auto ended = parse ("--artist=Alto --pitch=+12 --jobs=1 -- --odd.wav -");
    ASSERT_TRUE (ended.isValid()) << ended.error;
    EXPECT_EQ (ended.arguments.artists, juce::StringArray ("Alto"));
    EXPECT_EQ (ended.arguments.pitch, 12);
    EXPECT_EQ (ended.arguments.jobs, 1);
    // The lone "-" counts as a file as well, which makes two.
    ASSERT_EQ (ended.arguments.files.size(), 2);
    EXPECT_EQ (ended.arguments.files[0].getFileName(), "--odd.wav") << "after \"--\" everything is a file";

    const auto automatic = parse ("--auto-pitch --artist Tenor x.wav");
    ASSERT_TRUE (automatic.isValid()) << automatic.error;
    EXPECT_TRUE (automatic.arguments.autoPitch);

    // The last of these lines has an artist but no file, which would be refused without --help.
    for (const auto* line : { "--help", "-h", "--artist Tenor --help" })
    {
        const auto help = parse (line);
        EXPECT_TRUE (help.isValid() && help.arguments.helpWanted) << line << ": no artist or file needed for help";
    }

    const auto version = parse ("--version");
    EXPECT_TRUE (version.isValid() && version.arguments.versionWanted) << version.error;

    // Both spellings of the option, with a relative path, an absolute one and "-". The relative
    // path becomes a full one under the working folder, while "-" has to stay as it is and not
    // turn into /work/takes/-.
    const auto tokenFiles = { std::pair ("--token-file secret.txt", "/work/takes/secret.txt"),
                              std::pair ("--token-file=/etc/token", "/etc/token"),
                              std::pair ("--token-file -", "-") };

    for (const auto& [options, expected] : tokenFiles)
    {
        const auto parsed = parse (juce::String (options) + " --artist Tenor x.wav");
        ASSERT_TRUE (parsed.isValid()) << options << ": " << parsed.error;
        EXPECT_EQ (parsed.arguments.tokenFile, expected) << options;
        ASSERT_EQ (parsed.arguments.files.size(), 1) << options << ": \"-\" is the option's value, not a file";
    }
}

TEST (RenderArguments, RefusesWhatMakesNoSense)
{
    struct Case
    {
        const char* commandLine;
        // A part of the message that has to appear in it, so the rest of the wording can change
        // without breaking the test.
        const char* errorMentions;
    };

    // A missing value and an empty one are told apart: "--artist" at the end of the line needs a
    // value, while --artist "" needs a name, and --token-file follows the same pattern. The pitch
    // cases step just outside the range at both ends, then try a fraction and a word. The longest
    // --jobs number does not fit a 32-bit int, whose largest value is 2147483647, and must be
    // refused like any other number out of range.
    const Case cases[] = {
        { "x.wav", "--artist" },
        { "--artist Tenor", "no audio file" },
        { "--artist", "--artist needs a value" },
        { "--artist \"\" x.wav", "--artist needs a name" },
        { "--artist Tenor --pitch 13 x.wav", "-12 to 12" },
        { "--artist Tenor --pitch -13 x.wav", "-12 to 12" },
        { "--artist Tenor --pitch 1.5 x.wav", "-12 to 12" },
        { "--artist Tenor --pitch two x.wav", "-12 to 12" },
        { "--artist Tenor --pitch x.wav", "-12 to 12" }, // the file was taken for the value
        { "--artist Tenor --pitch 2 --auto-pitch x.wav", "exclude each other" },
        { "--artist Tenor --jobs 0 x.wav", "--jobs" },
        { "--artist Tenor --jobs 17 x.wav", "--jobs" },
        { "--artist Tenor --jobs -1 x.wav", "--jobs" },
        { "--artist Tenor --jobs 99999999999 x.wav", "--jobs" },
        { "--artist Tenor --output-dir= x.wav", "--output-dir" },
        { "--artist Tenor --colour red x.wav", "unknown option" },
        { "--artist Tenor -j 2 x.wav", "unknown option" },
        { "--artist Tenor --token-file= x.wav", "--token-file needs a file" },
        { "--artist Tenor x.wav --token-file", "--token-file needs a value" },
    };

    for (const auto& c : cases)
    {
        const auto parsed = parse (c.commandLine);
        EXPECT_FALSE (parsed.isValid()) << c.commandLine;
        EXPECT_TRUE (parsed.error.contains (c.errorMentions)) << c.commandLine << " gave: " << parsed.error;
    }
}

TEST (RenderArguments, HelpNamesEveryOptionStatusAndVariable)
{
    const auto usage = larkhelm::renderUsage();

    // The statuses are searched with two spaces before and one after, so that a digit inside
    // another number or within a sentence does not pass for an entry of the list.
    for (const auto* text : { "--artist", "--pitch", "--auto-pitch", "--output-dir", "--jobs", "--help", "--version",
                              "--token-file FILE", "LARKHELM_TOKEN", "LARKHELM_WEB_BASE_URL", "LARKHELM_UPLOAD_URL", "TERM",
                              "  0 ", "  1 ", "  2 ", "SIGINT", "SIGTERM", "SIGHUP", "SIGPIPE", "second Ctrl-C" })
        EXPECT_TRUE (usage.contains (text)) << text;

    EXPECT_FALSE (usage.contains ("130")) << "an interrupt ends the program by its signal, not with a status";
    EXPECT_EQ (larkhelm::renderVersionLine ("1.2.3"), "larkhelm-render 1.2.3");
}

TEST (RenderOutcome, ExitStatusAndReasons)
{
    struct Case
    {
        larkhelm::BatchTally tally;
        int status;
    };

    // The braces hold the files rendered, the files failed and whether the run was interrupted.
    // One failure is enough for status 1, even beside two rendered files. An interrupt outranks
    // the counts and gives 130, the shell's 128 plus SIGINT's number 2.
    const Case cases[] = {
        { { 3, 0, false }, 0 },
        { { 2, 1, false }, 1 },
        { { 0, 3, false }, 1 },
        { { 1, 0, true }, 130 },
        { { 0, 0, true }, 130 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (larkhelm::exitStatusFor (c.tally), c.status) << c.tally.rendered << " rendered, " << c.tally.failed << " failed";

    EXPECT_EQ (larkhelm::failureReason ({}), "Cannot reach the service") << "the app's silent case still has a reason";
    EXPECT_EQ (larkhelm::failureReason ({ "Upload Failed" }), "Upload Failed");
    // A line break inside one message separates its title from the detail and becomes ": ".
    // Separate messages are joined with "; ", as the last case shows.
    EXPECT_EQ (larkhelm::failureReason ({ "Render Failed\nThe voice is gone" }), "Render Failed: The voice is gone");
    EXPECT_EQ (larkhelm::failureReason ({ "Upload Failed\nCannot reach the service securely" }), "Upload Failed: Cannot reach the service securely");
    EXPECT_EQ (larkhelm::failureReason ({ "Unable to download", "Download Failed" }), "Unable to download; Download Failed");
}

TEST (RenderToken, TheFileFirstThenTheEnvironmentThenTheStore)
{
    using Source = larkhelm::TokenChoice::Source;
    using Problem = larkhelm::TokenChoice::Problem;
    // Counts the calls of the lambda below, which captures it by reference. It has to stay at 0
    // for as long as a file or the variable supplies the token.
    auto storeReads = 0;
    const auto stored = [&storeReads] { ++storeReads; return juce::String ("stored-token"); };
    const std::optional<larkhelm::TokenFileText> noFile;

    auto choice = larkhelm::chooseToken (noFile, "from-env", stored);
    EXPECT_EQ (choice.token, "from-env");
    EXPECT_EQ (choice.source, Source::environment);
    EXPECT_EQ (choice.problem, Problem::none);
    EXPECT_EQ (storeReads, 0) << "the store (and the keyring) is not opened when not needed";

    // Spaces before the token go too, so "  from-file\r\n" gives "from-file".
    choice = larkhelm::chooseToken (larkhelm::TokenFileText { "/keys/t", juce::String ("  from-file\r\n") }, "from-env", stored);
    EXPECT_EQ (choice.token, "from-file") << "the file beats the variable, its line end is no part of the token";
    EXPECT_EQ (choice.source, Source::file);
    EXPECT_EQ (choice.problem, Problem::none);
    EXPECT_EQ (storeReads, 0);

    // A variable set to nothing counts as not set, so both forms fall through to the store.
    for (const char* unset : { (const char*) nullptr, "" })
    {
        choice = larkhelm::chooseToken (noFile, unset, stored);
        EXPECT_EQ (choice.token, "stored-token");
        EXPECT_EQ (choice.source, Source::store);
        EXPECT_EQ (choice.problem, Problem::none);
    }

    // An empty string is an answer, meaning that no token is stored, and gives missing. An
    // optional without a value means that no answer came, and gives unanswered.
    EXPECT_EQ (larkhelm::chooseToken (noFile, nullptr, [] { return juce::String(); }).problem, Problem::missing);
    EXPECT_EQ (larkhelm::chooseToken (noFile, nullptr, [] { return std::optional<juce::String>(); }).problem, Problem::unanswered)
        << "a keyring that gave no answer is not one without a token";
    EXPECT_EQ (larkhelm::chooseToken (noFile, "from-env", [] { return std::optional<juce::String>(); }).problem, Problem::none)
        << "and is not asked when another source gives the token";

    // A file named on purpose is never passed over for another source.
    EXPECT_EQ (larkhelm::chooseToken (larkhelm::TokenFileText { "-", juce::String ("\n") }, "from-env", stored).problem, Problem::missing);
    // No text at all stands for a file that could not be read. The case above was read but held
    // just a line end, which leaves nothing after trimming, so it is missing and not unreadable.
    // The variable holds a usable token in both cases and must not be used.
    EXPECT_EQ (larkhelm::chooseToken (larkhelm::TokenFileText { "/gone", std::nullopt }, "from-env", stored).problem, Problem::unreadable);

    // The line breaks and the tab stand inside the token, where trimming the ends cannot remove
    // them. The delete character stands at the end and has to be refused as well, not trimmed
    // away.
    for (const char* bad : { "abc\ndef", "abc\rdef", "tab\there", "del\x7f" })
    {
        EXPECT_EQ (larkhelm::chooseToken (noFile, bad, stored).problem, Problem::unsendable) << bad;
        EXPECT_EQ (larkhelm::chooseToken (noFile, nullptr, [bad] { return juce::String (bad); }).problem, Problem::unsendable)
            << "a stored token is held to the same rule";
        EXPECT_EQ (larkhelm::chooseToken (larkhelm::TokenFileText { "/keys/t", juce::String (bad) }, nullptr, stored).problem, Problem::unsendable)
            << "and one from a file";
    }
}

TEST (RenderToken, EachSourceIsNamedForMessages)
{
    // The third member is the file's name as the choice carries it. It matters for the file source
    // alone, where "-" is described as standard input instead of being shown as a path.
    const std::pair<larkhelm::TokenChoice, const char*> cases[] = {
        { { "t", larkhelm::TokenChoice::Source::environment, {}, {} }, "from LARKHELM_TOKEN" },
        { { "t", larkhelm::TokenChoice::Source::file, "/keys/token.txt", {} }, "from /keys/token.txt" },
        { { "t", larkhelm::TokenChoice::Source::file, "-", {} }, "from standard input" },
        { { "t", larkhelm::TokenChoice::Source::store, {}, {} }, "from the token stored by the app" },
    };

    for (const auto& [choice, described] : cases)
        EXPECT_EQ (larkhelm::describeTokenSource (choice), described);

    for (const auto* way : { "--token-file", "LARKHELM_TOKEN", "the app" })
        EXPECT_TRUE (larkhelm::howToGiveAnotherToken().contains (way)) << way;
}

TEST (RenderArtist, TheFirstRecordOfTheNameAndTheListOfNames)
{
    // The shape the lookup expects: a root, a models child under it, and one object per voice that
    // carries its name and id.
    juce::ValueTree catalogue (ids::onlineModels);
    juce::ValueTree models (ids::models);
    catalogue.appendChild (models, nullptr);

    // Tenor appears twice with different ids, so the test can tell which record was found. The
    // record without a name must not turn up in the list of names.
    for (const auto& [name, id] : { std::pair ("Tenor", "t1"), std::pair ("Alto", "a1"), std::pair ("Tenor", "t2"), std::pair ("", "x") })
        models.appendChild (juce::ValueTree (ids::object).setProperty (ids::artistName, name, nullptr).setProperty (ids::modelId, id, nullptr),
                            nullptr);

    EXPECT_EQ (larkhelm::findArtistRecord (catalogue, "Tenor")[ids::modelId].toString(), "t1");
    EXPECT_EQ (larkhelm::findArtistRecord (catalogue, "Alto")[ids::modelId].toString(), "a1");
    EXPECT_FALSE (larkhelm::findArtistRecord (catalogue, "tenor").isValid()) << "names match exactly";
    EXPECT_FALSE (larkhelm::findArtistRecord (catalogue, "Bass").isValid());
    // A catalogue without its models child gives an invalid tree, the same result as an unknown
    // name.
    EXPECT_FALSE (larkhelm::findArtistRecord (juce::ValueTree (ids::onlineModels), "Tenor").isValid());
    EXPECT_EQ (larkhelm::artistNames (catalogue), juce::StringArray ({ "Tenor", "Alto" }));
}

TEST (RenderProgress, BarsFitTheirWidthAndShowOnlyKnownShares)
{
    struct Case
    {
        RenderJob::Step step;
        float progress;
        const char* shows;
        int filled;
    };

    // The bar has 20 cells, so the filled count is the share times 20: 0.25 gives 5. A share of 7
    // is held at 100% and 20 cells, and a negative one means unknown. In the cases with a figure,
    // step and percentage together take 16 characters, which keeps the figures in one column as
    // the step changes.
    const Case cases[] = {
        { RenderJob::Step::uploading, 0.5f, "uploading    50%", 10 },
        { RenderJob::Step::uploading, 1.0f, "uploading   100%", 20 },
        { RenderJob::Step::rendering, 0.0f, "rendering", 0 },
        { RenderJob::Step::downloading, 0.25f, "downloading  25%", 5 },
        { RenderJob::Step::downloading, -1.0f, "downloading", 0 }, // length not announced
        { RenderJob::Step::downloading, 7.0f, "downloading 100%", 20 },
    };

    for (const auto& c : cases)
    {
        larkhelm::FileProgress file { 0, juce::File ("/takes/Take 1.wav"), c.step, c.progress, {} };
        const auto line = larkhelm::formatProgressBar (file, 70);

        EXPECT_EQ (line.length(), 70) << line;
        EXPECT_TRUE (line.startsWith ("Take 1.wav ")) << line;
        EXPECT_TRUE (line.contains (c.shows)) << line;
        // Compares the whole text between the brackets, so the empty cells are checked too: 5
        // filled cells must be followed by 15 dashes.
        EXPECT_EQ (line.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false),
                   juce::String::repeatedString ("#", c.filled) + juce::String::repeatedString ("-", 20 - c.filled))
            << line;

        // Rendering has no known share, so its 0.0 must not appear as 0%. The same holds for a
        // download of unknown length.
        if (c.step == RenderJob::Step::rendering || c.progress < 0.0f)
        {
            EXPECT_FALSE (line.contains ("%")) << line;
        }
    }

    // The name is 154 characters long, far more than the 60 the whole line may take.
    const larkhelm::FileProgress longName { 0, juce::File ("/takes/" + juce::String::repeatedString ("long ", 30) + ".wav"), RenderJob::Step::uploading, 0.1f, {} };
    const auto narrow = larkhelm::formatProgressBar (longName, 60);
    EXPECT_EQ (narrow.length(), 60) << narrow;
    EXPECT_TRUE (narrow.contains ("...")) << narrow;
    EXPECT_TRUE (narrow.contains ("10%")) << "the bar and figure survive, the name gives way";
}

TEST (RenderTerminal, ControlCharactersAreShownEscaped)
{
    const std::pair<const wchar_t*, const char*> cases[] = {
        { L"Take 1.wav", "Take 1.wav" },
        { L"T\u00e4ke \u6b4c.wav", "T\xc3\xa4ke \xe6\xad\x8c.wav" }, // letters of any script stay
        { L"a\tb\nc\rd", "a\\tb\\nc\\rd" },
        { L"\x1b[2J\x1b]0;owned\x07.wav", "\\x1b[2J\\x1b]0;owned\\x07.wav" },
        { L"del\x7f", "del\\x7f" },
        { L"csi\u009b2J", "csi\\u009b2J" },
        { L"\x01\x1f", "\\x01\\x1f" },
    };

    for (const auto& [raw, shown] : cases)
    {
        const auto escaped = larkhelm::escapeControlCharacters (juce::String (raw));
        EXPECT_EQ (escaped, juce::String::fromUTF8 (shown));
        // U+009B is added as a character code because it lies outside ASCII and cannot stand in
        // the narrow literal.
        EXPECT_FALSE (escaped.containsAnyOf (juce::String ("\x1b\x07\n\r\t\x7f") + juce::String::charToString (0x9b)));
    }

    // A bar is as wide as asked with the name's escapes counted.
    const larkhelm::FileProgress odd { 0, juce::File ("/takes/Take\x1b[31m red.wav"), RenderJob::Step::uploading, 0.5f, {} };
    // The raw name has 17 characters and its escaped form 20, since the one ESC becomes the four
    // characters \x1b. Measuring the raw name would make the line three characters too long.
    const auto bar = larkhelm::formatProgressBar (odd, 70);
    EXPECT_EQ (bar.length(), 70) << bar;
    EXPECT_TRUE (bar.startsWith ("Take\\x1b[31m red.wav ")) << bar;
}

TEST (RenderTerminal, BarsOnlyOnATerminalThatCanMoveItsCursor)
{
    struct Case
    {
        bool terminal;
        const char* term;
        bool bars;
    };

    // Both conditions are needed: a terminal, and a TERM that is set, not empty and not "dumb".
    // The last case has a capable TERM but no terminal, as when the output goes into a file.
    const Case cases[] = {
        { true, "xterm-256color", true },
        { true, "linux", true },
        { true, "dumb", false },
        { true, "", false },
        { true, nullptr, false },
        { false, "xterm", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (larkhelm::canRedrawProgress (c.terminal, c.term), c.bars) << c.terminal << " " << (c.term != nullptr ? c.term : "(unset)");
}
