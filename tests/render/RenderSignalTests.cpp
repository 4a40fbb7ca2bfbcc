// larkhelm-render among the shell's signals: it clears up, then dies by the signal it
// got, so that the shell (and a loop of its) knows the run was stopped.

#include <gtest/gtest.h>

#include "render/RenderChild.h"
#include "render/RenderFixtures.h"
#include "support/ChildProgram.h"
#include "support/SandboxHome.h"

#include <csignal>

using namespace larkhelm::test;

namespace
{
/** bash running the script with larkhelm-render as "$RENDER", in a process group of its
    own and with its standard error kept.
*/
ChildProgram::Options shellRunning (const std::string& script, const std::vector<std::string>& arguments,
                                    const ScopedDevService& service, const juce::File& output)
{
    ChildProgram::Options options;
    options.arguments = { "/bin/bash", "-c", script, "shell" };
    options.arguments.insert (options.arguments.end(), arguments.begin(), arguments.end());
    // Appended rather than concatenated: GCC 12 misreads the move out of a temporary
    // string + a long literal as out of bounds (-Warray-bounds).
    std::string render ("RENDER=");
    render.append (LARKHELM_RENDER_PATH);
    options.environment = ChildProgram::environmentWith ({ "DISPLAY" }, { "LARKHELM_TOKEN=" + tokenOf (service),
                                                                          render,
                                                                          "OUT=" + output.getFullPathName().toStdString() });
    return options;
}
} // namespace

TEST (RenderSignals, AShellLoopStopsAtTheFirstCtrlC)
{
    ScopedDevService service;
    const auto takes = freshFolder ("takes");
    const auto output = freshFolder ("results");
    const auto first = makeTake (takes, "a.wav", 440.0, 60.0);
    const auto second = makeTake (takes, "b.wav", 550.0);

    // A loop without "|| break": only the child's death by SIGINT stops it.
    service.setFault ("upload", "throttle", -1, 256 * 1024);
    ChildProgram shell (shellRunning (R"(for f in "$@"; do "$RENDER" --artist Tenor --output-dir "$OUT" "$f"; done)",
                                      { first.getFullPathName().toStdString(), second.getFullPathName().toStdString() }, service,
                                      output));
    ASSERT_TRUE (shell.started());

    service.waitForRequest (
        "upload", [] (const juce::var& r) { return (juce::int64) r["bodyRead"] > 0; }, 30000);

    // As a terminal does: the whole foreground group gets it, the shell included.
    shell.sendSignalToGroup (SIGINT);
    ASSERT_TRUE (shell.waitForExit (30000)) << shell.standardError();

    EXPECT_EQ (shell.terminatingSignal(), SIGINT) << "the shell stopped the loop by the signal; exit status "
                                                  << shell.exitCode().value_or (-1) << "\n"
                                                  << shell.standardError();
    EXPECT_EQ (service.requestsTo ("upload").size(), 1) << "the second take was never started\n"
                                                        << shell.standardError();
    EXPECT_TRUE (everythingIn (output).isEmpty());
}

TEST (RenderSignals, AClosedOutputPipeStopsTheRunButAStraySigpipeDoesNot)
{
    ScopedDevService service;
    const auto takes = freshFolder ("takes");
    const juce::Array<juce::File> inputs { makeTake (takes, "a.wav", 440.0), makeTake (takes, "b.wav", 550.0, 10.0) };
    const std::vector<std::string> paths { inputs[0].getFullPathName().toStdString(), inputs[1].getFullPathName().toStdString() };

    {
        // "| true" reads nothing: the first result's path meets a closed pipe, and the
        // second file, still uploading, is cancelled.
        const auto output = freshFolder ("results");
        service.setFault ("upload", "throttle", -1, 256 * 1024);
        ChildProgram shell (shellRunning (R"("$RENDER" --artist Tenor --jobs 1 --output-dir "$OUT" "$@" | true; exit "${PIPESTATUS[0]}")",
                                          paths, service, output));
        ASSERT_TRUE (shell.waitForExit (120000)) << shell.standardError();

        EXPECT_EQ (shell.exitCode().value_or (-1), 128 + SIGPIPE) << "larkhelm-render died by SIGPIPE\n"
                                                                  << shell.standardError();
        const auto left = everythingIn (output);
        ASSERT_EQ (left.size(), 1) << shell.standardError();
        EXPECT_EQ (left[0].getFileName(), "a (Tenor).wav") << "only the finished result, no partial one";
        EXPECT_TRUE (sameBytes (left[0], servedResult (service, "a.wav")));
        EXPECT_FALSE (juce::String (shell.standardError()).contains ("b.wav: done")) << shell.standardError();
    }

    {
        // A SIGPIPE that no output of the program caused is not a reason to stop.
        service.reset();
        const auto output = freshFolder ("results");
        service.setFault ("upload", "hold", 1);
        ChildProgram shell (shellRunning (R"(exec "$RENDER" --artist Tenor --jobs 1 --output-dir "$OUT" "$@")", { paths[0] }, service,
                                          output));
        ASSERT_EQ (service.waitForRequests ("upload", 1).size(), 1) << shell.standardError();

        shell.sendSignal (SIGPIPE);
        service.release ("upload");
        ASSERT_TRUE (shell.waitForExit (120000)) << shell.standardError();

        EXPECT_EQ (shell.exitCode().value_or (-1), 0) << "signal " << shell.terminatingSignal() << "\n"
                                                      << shell.standardError();
        EXPECT_EQ (everythingIn (output).size(), 1) << shell.standardError();
    }
}

TEST (RenderSignals, KilledMidDownloadItLeavesNothingUnderTheResultsName)
{
    ScopedDevService service;
    const auto output = freshFolder ("results");
    const auto take = makeTake (freshFolder ("takes"), "Take 1.wav", 440.0);
    const auto token = tokenOf (service);
    service.setFault ("result", "slow", -1, 1024);

    RenderChild child (renderArgs ("Tenor", output, { take }), token.c_str());
    ASSERT_TRUE (child.started());

    // The result is on its way: its hidden partial file lies in the folder.
    const auto partials = [&] { return output.findChildFiles (juce::File::findFiles, false, ".*.part-*", juce::File::FollowSymlinks::no); };
    ASSERT_TRUE (runUntil ([&] { return ! service.requestsTo ("result").isEmpty() && ! partials().isEmpty(); }, 60000));

    child.sendSignal (SIGKILL);
    ASSERT_TRUE (child.waitForExit (20000));
    EXPECT_EQ (child.terminatingSignal(), SIGKILL);

    // A crash never leaves a file that looks like a result: only the hidden partial, which
    // the next run clears once it is a day old.
    EXPECT_FALSE (output.getChildFile ("Take 1 (Tenor).wav").exists());
    EXPECT_EQ (output.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), partials().size());
}
