// What larkhelm-render shows a person at a terminal: its version, progress that suits the
// terminal, names that cannot command it, and where a token came from.

#include <gtest/gtest.h>

#include "render/RenderChild.h"
#include "render/RenderFixtures.h"
#include "service/storage/SettingsStore.h"
#include "support/SandboxHome.h"
#include "support/ScopedDevService.h"

#include <sys/stat.h>

using namespace larkhelm::test;

// No service is started and no token is passed (null in its place), so this also shows that asking
// for the version needs neither.
TEST (RenderProgram, VersionNamesTheProgramAndTheProjectVersion)
{
    const auto run = runRender ({ "--version" }, nullptr);

    EXPECT_EQ (run.status, 0) << run.errors;
    EXPECT_EQ (run.results, juce::StringArray ("larkhelm-render " LARKHELM_PROJECT_VERSION));
    EXPECT_TRUE (run.errors.isEmpty()) << run.errors;
}

TEST (RenderProgram, BarsOnlyOnATerminalThatCanDrawThem)
{
    ScopedDevService service;
    const auto take = makeTake (freshFolder ("takes"), "Take.wav", 440.0);
    // The pointer from token.c_str() is valid only while this string lives, so the string is kept
    // for the whole test and not taken from a temporary.
    const auto token = tokenOf (service);

    struct Case
    {
        const char* term; ///< null: unset
        bool bars;
    };

    // Standard error is a pseudo-terminal in each case, so only TERM decides.
    const Case cases[] = { { "xterm", true }, { "dumb", false }, { nullptr, false } };

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.term != nullptr ? c.term : "TERM unset");
        RenderChild::Options options;
        options.token = token.c_str();
        options.errorsOnTerminal = true;

        // An absent variable is not the same as TERM set to nothing, so null goes through unset
        // and not through an empty value.
        if (c.term != nullptr)
            options.environment = { std::string ("TERM=") + c.term };
        else
            options.unset = { "TERM" };

        const auto run = runRender (renderArgs ("Tenor", freshFolder ("results"), { take }), options);

        EXPECT_EQ (run.status, 0) << name << "\n"
                                  << run.errors;
        EXPECT_EQ (run.results.size(), 1) << name;
        // 0x1b is the escape character that starts a terminal's control sequences. Comparing with
        // c.bars tests both directions: xterm must get at least one, while dumb and an unset TERM
        // must get none.
        EXPECT_EQ (run.errors.containsChar (0x1b), c.bars) << name << " wrote:\n"
                                                           << run.errors;

        if (! c.bars)
        {
            // The first position must not be negative and each next one must be larger, which also
            // rules out a missing second or third text: 0, 30, 60 passes, while 0, -1, 60 fails at
            // the second step.
            const auto places = placesOf (run.errors, { "Take.wav: uploading", "Take.wav: rendering", "Take.wav: done" });
            EXPECT_TRUE (places[0] >= 0 && places[0] < places[1] && places[1] < places[2]) << name << ": plain lines\n"
                                                                                           << run.errors;
        }
    }
}

TEST (RenderProgram, ControlCharactersInNamesAreShownEscaped)
{
    ScopedDevService service;
    const auto takes = freshFolder ("takes");
    const auto output = freshFolder ("results");
    // The name holds a colour sequence (escape, then [31m) and a bell (0x07). Each hex escape in
    // the literal ends at the first character that is no hex digit, here the bracket and the full
    // stop.
    const auto coloured = makeTake (takes, "Take \x1b[31mred\x07.wav", 440.0);
    // Never created, so its name turns up in a refusal. Sent out raw, the newline would split that
    // message in two and the escape with [2J would clear the screen.
    const auto missing = takes.getChildFile ("Gone\n\x1b[2J.wav");
    const auto token = tokenOf (service);

    const auto run = runRender (renderArgs ("Tenor", output, { coloured, missing }), token.c_str());

    EXPECT_EQ (run.status, 1) << run.errors;

    // The newline is not in this list because it also ends the ordinary lines; finding the refusal
    // as one line below covers it.
    for (const auto character : { 0x1b, 0x07 })
        EXPECT_FALSE (run.errors.containsChar ((juce::juce_wchar) character)) << character << " reached the terminal:\n"
                                                                              << run.errors;

    const auto lines = juce::StringArray::fromLines (run.errors);
    EXPECT_TRUE (lines.contains ("Take \\x1b[31mred\\x07.wav: done")) << run.errors;
    // A refused take is named by its full path, while the done line carries the file name alone.
    // Exactly one line with this start shows that the newline in the name came out as a backslash
    // and an n.
    const auto refused = linesWhere (run.errors, [&takes] (const juce::String& l) { return l.startsWith (takes.getFullPathName() + "/Gone\\n\\x1b[2J.wav: "); });
    ASSERT_EQ (refused.size(), 1) << run.errors;
    EXPECT_TRUE (refused[0].contains ("cannot be read")) << refused[0];

    // The result's own name holds no control character, so its path goes out as it is.
    ASSERT_EQ (run.results.size(), 1) << run.errors;
    EXPECT_TRUE (juce::File (run.results[0]).existsAsFile()) << run.results[0];
    EXPECT_EQ (juce::File (run.results[0]).getParentDirectory(), output);
}

TEST (RenderProgram, TheTokenCanComeFromAFileOrStandardInput)
{
    ScopedDevService service;
    const auto take = makeTake (freshFolder ("takes"), "Take.wav", 440.0);
    const auto tokenFile = freshFolder ("keys").getChildFile ("token.txt");
    // The header checked below carries the token without this line break, so the break has to be
    // dropped when the file is read.
    ASSERT_TRUE (tokenFile.replaceWithText (service.token() + "\n"));
    ASSERT_EQ (::chmod (tokenFile.getFullPathName().toRawUTF8(), 0600), 0);
    const auto token = tokenOf (service);

    struct Case
    {
        const char* name;
        juce::String fileArgument;
        std::optional<std::string> standardInput;
    };

    const Case cases[] = {
        { "a file", tokenFile.getFullPathName(), std::nullopt },
        { "standard input", "-", token + "\n" },
    };

    for (const auto& c : cases)
    {
        // Forgets the requests of the round before, so that the single catalogue request counted
        // below belongs to this run.
        service.reset();
        RenderChild::Options options;
        options.token = "not-the-token"; // the file named on the command line wins
        options.standardInput = c.standardInput;

        const auto run = runRender (renderArgs ("Tenor", freshFolder ("results"), { take }, { "--token-file", c.fileArgument }), options);

        EXPECT_EQ (run.status, 0) << c.name << "\n"
                                  << run.errors;
        EXPECT_EQ (run.results.size(), 1) << c.name;
        const auto catalogue = service.requestsTo ("catalogue");
        ASSERT_EQ (catalogue.size(), 1) << c.name;
        EXPECT_EQ (catalogue.getFirst()["headers"]["authorization"].toString(), "Bearer " + service.token()) << c.name;
    }
}

TEST (RenderProgram, TheTokenFileMayBeAPipeAsAShellGivesIt)
{
    ScopedDevService service;
    const auto take = makeTake (freshFolder ("takes"), "Take.wav", 440.0);
    const auto output = freshFolder ("results");

    // "<(pass show larkhelm)": a pipe under /dev/fd, whose size on disk is 0.
    std::string render ("RENDER=");
    render.append (LARKHELM_RENDER_PATH);
    ChildProgram::Options options;
    // Process substitution needs bash; a plain sh may not have it. The word after the script
    // becomes $0, so the arguments appended below start at $1 and "$@" passes them on whole.
    // Without "shell" the first of them would be lost.
    options.arguments = { "/bin/bash", "-c", R"("$RENDER" --token-file <(printf '%s\n' "$TOKEN") "$@")", "shell" };

    for (const auto& argument : renderArgs ("Tenor", output, { take }))
        options.arguments.push_back (argument.toStdString());

    options.environment = ChildProgram::environmentWith ({ "DISPLAY", "LARKHELM_TOKEN" }, { render, "TOKEN=" + tokenOf (service) });
    ChildProgram shell (options);
    ASSERT_TRUE (shell.waitForExit (60000));

    EXPECT_EQ (shell.exitCode().value_or (-1), 0) << shell.standardError();
    const auto catalogue = service.requestsTo ("catalogue");
    ASSERT_EQ (catalogue.size(), 1) << shell.standardError();
    EXPECT_EQ (catalogue.getFirst()["headers"]["authorization"].toString(), "Bearer " + service.token());
    EXPECT_EQ (everythingIn (output).size(), 1);
}

TEST (RenderProgram, ATokenFileOthersCanReadIsRefusedUnread)
{
    ScopedDevService service;
    const auto take = makeTake (freshFolder ("takes"), "Take.wav", 440.0);
    const auto tokenFile = freshFolder ("open keys").getChildFile ("token.txt");
    ASSERT_TRUE (tokenFile.replaceWithText (service.token() + "\n"));

    // As ssh with a key: any access for the group or the world is too much.
    for (const mode_t mode : { 0644u, 0640u, 0604u, 0606u, 0620u })
    {
        SCOPED_TRACE (juce::String::formatted ("%04o", (unsigned) mode));
        // chmod sets the whole mode, so nothing is left of the round before. With 0620 nobody else
        // can read the file, yet write access for the group is enough for a refusal.
        ASSERT_EQ (::chmod (tokenFile.getFullPathName().toRawUTF8(), mode), 0);

        const auto run = runRender (renderArgs ("Tenor", freshFolder ("results"), { take }, { "--token-file", tokenFile.getFullPathName() }),
                                    nullptr);

        EXPECT_EQ (run.status, 2);
        const auto quoted = tokenFile.getFullPathName().quoted();
        EXPECT_TRUE (run.errors.contains ("the token file " + quoted + " is open to other users (mode "
                                          + juce::String::formatted ("%04o", (unsigned) mode) + ")"))
            << run.errors;
        EXPECT_TRUE (run.errors.contains ("chmod 600 " + quoted)) << run.errors;
        // A JUCE var that is no array also reports size 0, so without isArray a failed query would
        // pass for no requests. The service is not reset between modes, so each round checks the
        // earlier ones again.
        EXPECT_TRUE (service.requests().isArray() && service.requests().size() == 0) << "the token was never used";
    }
}

TEST (RenderProgram, ARefusedTokenNamesItsSourceAndHowToGiveAnother)
{
    ScopedDevService service;
    const auto output = freshFolder ("results");
    const auto take = makeTake (freshFolder ("takes"), "Take.wav", 440.0);
    const auto wrongFile = freshFolder ("keys").getChildFile ("old token");
    ASSERT_TRUE (wrongFile.replaceWithText ("not-the-token\n"));
    ASSERT_EQ (::chmod (wrongFile.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        const char* name;
        const char* environmentToken;
        juce::StringArray extra;
        std::optional<std::string> standardInput;
        bool stored;
        juce::String says;
    };

    // Each case offers a token, or a path to one, by a single route, so the message can name no
    // other source. The last one fails earlier: its file does not exist, so there is no token for
    // the service to refuse.
    const Case cases[] = {
        { "variable", "not-the-token", {}, std::nullopt, false, "refused the token (from LARKHELM_TOKEN)" },
        { "file", nullptr, { "--token-file", wrongFile.getFullPathName() }, std::nullopt, false, "refused the token (from " + wrongFile.getFullPathName() + ")" },
        { "standard input", nullptr, { "--token-file", "-" }, "not-the-token", false, "refused the token (from standard input)" },
        { "store", nullptr, {}, std::nullopt, true, "refused the token (from the token stored by the app)" },
        { "missing file", nullptr, { "--token-file", wrongFile.getSiblingFile ("none").getFullPathName() }, std::nullopt, false, "cannot read the token file" },
    };

    for (const auto& c : cases)
    {
        // Has to come before the run: the token stored for the "store" case would otherwise still
        // be there for the case after it.
        forgetStoredToken();
        service.reset();

        if (c.stored)
            larkhelm::createSettingsStore()->setValue ("token", "not-the-token");

        RenderChild::Options options;
        options.token = c.environmentToken;
        options.standardInput = c.standardInput;
        const auto run = runRender (renderArgs ("Tenor", output, { take }, c.extra), options);

        EXPECT_EQ (run.status, 2) << c.name;
        EXPECT_TRUE (run.errors.contains (c.says)) << c.name << ":\n"
                                                   << run.errors;

        // Decided by the case's name, so renaming the missing file case would make it ask for the
        // hint as well.
        if (! juce::String (c.name).startsWith ("missing"))
        {
            EXPECT_TRUE (run.errors.contains ("--token-file FILE") && run.errors.contains ("LARKHELM_TOKEN")) << c.name << ": how to give another\n"
                                                                                                              << run.errors;
        }

        EXPECT_TRUE (service.requestsTo ("upload").isEmpty()) << c.name;
    }

    // Leaves no wrong token behind for tests that run later. The cases share one output folder, so
    // a single look at the end covers them together.
    forgetStoredToken();
    EXPECT_TRUE (everythingIn (output).isEmpty());
}
