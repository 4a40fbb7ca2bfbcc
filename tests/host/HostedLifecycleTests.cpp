#include <gtest/gtest.h>

#include "support/ChildTest.h"

#include "PluginHost.h"
#include "support/RecordedBus.h"
#include "support/SandboxHome.h"

using namespace larkhelm::host;
using namespace larkhelm::test;

namespace
{
juce::String childRole()
{
    return juce::SystemStats::getEnvironmentVariable ("LARKHELM_HOST_CHILD", {});
}

/** Every file and folder below the folder, as paths relative to it. */
juce::StringArray everythingBelow (const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        paths.add (entry.getFile().getRelativePathFrom (folder));
    paths.sort (false);
    return paths;
}

/** Runs tests of this binary in a child on the given bus, with its sandbox under tmp. */
larkhelm::test::ChildTestResult runChild (const juce::String& role, const juce::String& busAddress, const juce::File& busLog,
                                          const juce::File& tmp)
{
    return larkhelm::test::runChildTests ("env -u XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS=" + busAddress.quoted ('\'')
                                              + " LARKHELM_BUS_LOG=" + busLog.getFullPathName().quoted ('\'')
                                              + " LARKHELM_HOST_CHILD=" + role + " LARKHELM_KEEP_SANDBOX=1 TMPDIR=" + tmp.getFullPathName().quoted(),
                                          "HostedLifecycleChild.*", 300000);
}
} // namespace

// The two halves below run in children of the test after them, each on that test's bus.
TEST (HostedLifecycleChild, CreatesAndDestroysTheProcessorWithoutAnEditor)
{
    if (childRole() != "cycles")
        GTEST_SKIP() << "runs only as a child of HostedLifecycle tests";

    // As a host does when it scans plug-ins or loads a project without showing windows.
    for (int i = 0; i < 100; ++i)
    {
        auto plugin = createPlugin (48000.0, 512);
        ASSERT_NE (plugin, nullptr) << "cycle " << i;

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        plugin->processBlock (buffer, midi);
        plugin->releaseResources();
    }
}

TEST (HostedLifecycleChild, OpensTheEditorOnce)
{
    if (childRole() != "editor")
        GTEST_SKIP() << "runs only as a child of HostedLifecycle tests";

    auto plugin = createPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    larkhelm::test::HostedEditor<> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor.reset();
}

TEST (HostedLifecycleChild, OpensTheEditorTwice)
{
    if (childRole() != "reopen")
        GTEST_SKIP() << "runs only as a child of HostedLifecycle tests";

    const auto address = juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {});
    const juce::File log (juce::SystemStats::getEnvironmentVariable ("LARKHELM_BUS_LOG", {}));

    auto plugin = createPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    larkhelm::test::HostedEditor<> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor.reset();
    flushMessages();

    ASSERT_TRUE (markBus (address, log, "SecondOpen"));
    editor.reset (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    flushMessages();
    editor.reset();
}

TEST (HostedLifecycle, ASecondWindowOfAnInstanceAsksNoKeyring)
{
    if (childRole().isNotEmpty())
        GTEST_SKIP();

    const auto folder = freshFolder ("reopen");
    RecordedBus bus (folder);
    ASSERT_TRUE (bus.ready) << "dbus-daemon and dbus-monitor on " << bus.address;

    const auto tmp = folder.getChildFile ("reopen-tmp");
    ASSERT_TRUE (tmp.createDirectory());
    const auto reopen = runChild ("reopen", bus.address, bus.log, tmp);
    ASSERT_TRUE (bus.mark ("ReopenDone"));
    EXPECT_EQ (reopen.exitCode, 0u) << reopen.output;
    EXPECT_TRUE (reopen.output.contains ("[  PASSED  ] 1 test")) << reopen.output;

    // The first window reads the token (and so asks the keyring); the second one shows what
    // the instance has.
    const auto firstLines = bus.linesBetween ("Begin", "SecondOpen");
    const auto secondLines = bus.linesBetween ("SecondOpen", "ReopenDone");
    EXPECT_GT (countContaining (firstLines, "org.freedesktop.secrets"), 0) << firstLines.joinIntoString ("\n");
    EXPECT_EQ (countContaining (secondLines, "org.freedesktop.secrets"), 0) << secondLines.joinIntoString ("\n");
    EXPECT_GT (secondLines.size(), 0) << "the mark of the second window is in the record";
}

TEST (HostedLifecycle, AHundredInstancesWithoutAnEditorAskNoKeyringAndWriteNothing)
{
    if (childRole().isNotEmpty())
        GTEST_SKIP();

    const auto folder = freshFolder ("lifecycle");
    RecordedBus bus (folder);
    ASSERT_TRUE (bus.ready) << "dbus-daemon and dbus-monitor on " << bus.address;

    const auto cyclesTmp = folder.getChildFile ("cycles-tmp");
    ASSERT_TRUE (cyclesTmp.createDirectory());
    const auto cycles = runChild ("cycles", bus.address, bus.log, cyclesTmp);
    ASSERT_TRUE (bus.mark ("CyclesDone"));

    EXPECT_EQ (cycles.exitCode, 0u) << cycles.output;
    EXPECT_TRUE (cycles.output.contains ("[  PASSED  ] 1 test")) << cycles.output;

    // The child's whole sandbox: nothing but the empty home and desktop it started with
    // (and GLib's own settings cache, which GLib writes when no settings service answers:
    // no file of ours).
    auto below = everythingBelow (cyclesTmp);
    below.strings.removeIf ([] (const juce::String& path) { return path.contains ("/home/.cache"); });
    ASSERT_EQ (below.size(), 3) << below.joinIntoString ("\n");
    EXPECT_TRUE (below[1].endsWith ("/home")) << below.joinIntoString ("\n");
    EXPECT_TRUE (below[2].endsWith ("/home/Desktop")) << below.joinIntoString ("\n");

    // Opening the editor reads the token, which does ask the keyring: the record shows it,
    // so its silence during the cycles is not for want of listening.
    const auto editorTmp = folder.getChildFile ("editor-tmp");
    ASSERT_TRUE (editorTmp.createDirectory());
    const auto editor = runChild ("editor", bus.address, bus.log, editorTmp);
    ASSERT_TRUE (bus.mark ("EditorDone"));
    EXPECT_EQ (editor.exitCode, 0u) << editor.output;

    const auto cycleLines = bus.linesBetween ("Begin", "CyclesDone");
    const auto editorLines = bus.linesBetween ("CyclesDone", "EditorDone");

    EXPECT_EQ (countContaining (cycleLines, "org.freedesktop.secrets"), 0) << cycleLines.joinIntoString ("\n");
    EXPECT_GT (countContaining (editorLines, "org.freedesktop.secrets"), 0) << editorLines.joinIntoString ("\n");
}
