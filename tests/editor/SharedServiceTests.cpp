/*
 * Checks that plugin instances in one process share a single session, token, catalogue and picture
 * cache, and that the stored token is read without blocking the message thread. Cases that need a
 * special keyring run in a child process: a parent test prepares the environment, names a role in
 * LARKHELM_SHARED_CHILD and starts this binary again with a filter. The role keeps child tests
 * from running in the parent and parents from starting further children. Processors are declared
 * before their windows, so the windows are destroyed first.
 */
#include <gtest/gtest.h>

#include "catalogue/ArtistPictureCache.h"
#include "catalogue/ServiceSession.h"
#include "catalogue/SharedService.h"
#include "editor/LarkhelmProcessorEditor.h"
#include "processor/LarkhelmProcessor.h"
#include "service/storage/SettingsStore.h"
#include "service/storage/TokenVault.h"
#include "service/storage/UserFolders.h"
#include "support/ChildTest.h"
#include "support/EditorScreens.h"
#include "support/HostedEditor.h"
#include "support/RecordedBus.h"
#include "support/SandboxHome.h"
#include "support/ScopedDevService.h"

#include <csignal>

using namespace larkhelm::test;

namespace
{
using Window = HostedEditor<LarkhelmProcessorEditor>;

// The returned window owns the editor and closes it when it goes. If the cast fails, the window is
// null and owns nothing, so the created editor is closed by hand.
Window openWindow (LarkhelmProcessor& processor)
{
    auto* created = processor.createEditorIfNeeded();
    Window window (dynamic_cast<LarkhelmProcessorEditor*> (created));

    if (window == nullptr)
        EditorCloser() (created);

    return window;
}

// The three escaped bytes are one ellipsis character in UTF-8, so the text has to be read as UTF-8
// to match the label.
const juce::String checkingText { juce::CharPointer_UTF8 ("Checking token\xe2\x80\xa6") };

/** What a window shows while the keyring has not answered: the check's line where the
    token entry would be, and neither the entry nor the main controls.
*/
bool showsTokenCheck (LarkhelmProcessorEditor& e)
{
    return e.tokenCheck.isVisible() && e.tokenCheck.getText() == checkingText && ! e.tokenLabel.isVisible()
        && ! e.getTokenButton.isVisible() && ! e.artistDropdown.isVisible() && ! e.processButton.isVisible();
}

// Asks without creating. A plain SharedResourcePointer would make the object and so answer yes
// every time. The reference held by the temporary ends with the expression, so the question does
// not prolong the object's life.
template <typename Type>
bool exists()
{
    return juce::SharedResourcePointer<Type>::getSharedObjectWithoutCreating().has_value();
}

// Empty in a normal run; set only by the parent tests for the process they start.
juce::String childRole()
{
    return juce::SystemStats::getEnvironmentVariable ("LARKHELM_SHARED_CHILD", {});
}
} // namespace

// Follows one token through three instances: two windows are open while it is typed, and a third
// opens once the catalogue is there. Counting the catalogue requests shows that the windows share
// one answer instead of each asking.
TEST (SharedService, ATokenTypedInOneWindowReachesEveryOpenWindow)
{
    ScopedDevService service;
    auto first = std::make_unique<LarkhelmProcessor>();
    auto second = std::make_unique<LarkhelmProcessor>();
    auto one = openWindow (*first);
    auto other = openWindow (*second);
    ASSERT_NE (one, nullptr);
    ASSERT_NE (other, nullptr);

    // Both windows look at one session; its keyring read answers through a message, so
    // the first paint of each shows the check.
    EXPECT_EQ (&one->session, &other->session);
    // Valid only before messages are pumped, since the keyring's answer arrives as a message and
    // replaces this view.
    EXPECT_TRUE (showsTokenCheck (*one));
    EXPECT_TRUE (showsTokenCheck (*other));
    ASSERT_TRUE (runUntil ([&] { return ! one->session.isReadingStoredToken(); }, 20000)) << "the keyring answers";
    EXPECT_TRUE (showsTokenEntry (*one)) << "nothing was stored";
    EXPECT_TRUE (showsTokenEntry (*other));

    one->setToken (service.token());
    // The token is set but no message has run yet, so the other window has not moved on.
    EXPECT_TRUE (showsTokenEntry (*other)) << "until the service has taken it";
    ASSERT_TRUE (runUntil ([&] { return showsMainControls (*other); }, 20000));
    EXPECT_TRUE (showsMainControls (*one));
    EXPECT_EQ (other->session.getToken(), service.token());
    EXPECT_EQ (other->catalogue.getChildWithName ("models").getNumChildren(), 5);
    EXPECT_EQ (service.requestsTo ("catalogue").size(), 1) << "one request for both";

    // A third instance's window shows it all in its first paint, asking nobody.
    auto third = std::make_unique<LarkhelmProcessor>();
    auto late = openWindow (*third);
    ASSERT_NE (late, nullptr);
    // No wait before this check: the catalogue has to be there as soon as the window is made.
    EXPECT_TRUE (showsMainControls (*late));
    EXPECT_FALSE (late->tokenCheck.isVisible());
    EXPECT_EQ (late->catalogue.getChildWithName ("models").getNumChildren(), 5);
    EXPECT_EQ (service.requestsTo ("catalogue").size(), 1);

    // Lets the download thread finish before the windows and the service go out of scope, then
    // leaves the token setting empty.
    runUntil ([&] { return ! one->session.getDownloader().isThreadRunning(); }, 20000);
    first->getSettings()->setValue ("token", juce::String());
}

// Follows the shared objects through the lives of two instances. Opening a window creates them,
// closing it does not end them, and they go with the last processor that used them.
TEST (SharedService, IsMadeWithTheFirstInstanceThatNeedsItAndEndedWithTheLast)
{
    // Holds only if nothing earlier in this process still keeps an instance alive.
    ASSERT_FALSE (exists<SharedService>());

    auto first = std::make_unique<LarkhelmProcessor>();
    auto second = std::make_unique<LarkhelmProcessor>();
    EXPECT_FALSE (exists<SharedService>()) << "instances that are only created share nothing yet";
    EXPECT_FALSE (exists<ArtistPictureCache>());

    // Opened and closed at once: what exists afterwards is held by the processor, not by the
    // window.
    openWindow (*first).reset();
    ASSERT_TRUE (exists<SharedService>());
    EXPECT_TRUE (exists<ArtistPictureCache>()) << "the pictures outlive the window";
    // Kept only as addresses to compare with, to show that the second instance gets the same
    // objects.
    auto* session = &first->getSession();
    auto* settings = first->getSettings();

    openWindow (*second).reset();
    EXPECT_EQ (&second->getSession(), session);
    EXPECT_EQ (second->getSettings(), settings);

    // The instance that made it goes; the other keeps it as it was.
    first.reset();
    EXPECT_TRUE (exists<SharedService>());
    EXPECT_TRUE (exists<ArtistPictureCache>());
    EXPECT_EQ (&second->getSession(), session);

    second.reset();
    EXPECT_FALSE (exists<SharedService>()) << "ended with the last instance";
    EXPECT_FALSE (exists<ArtistPictureCache>());
}

// Two instances in a process whose keyring is stopped while their windows open; run by
// the test below, on its own bus with its own keyring.
TEST (SharedServiceChild, TheKeyringIsReadOnceAndOffTheMessageThread)
{
    // A full run of the binary meets this test too, without the stopped keyring it depends on.
    if (childRole() != "keyring")
        GTEST_SKIP() << "runs only as the child of SharedServiceKeyring";

    const auto address = juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {});
    const juce::File log (juce::SystemStats::getEnvironmentVariable ("LARKHELM_BUS_LOG", {}));
    const auto keyring = juce::SystemStats::getEnvironmentVariable ("LARKHELM_KEYRING_PID", {}).getIntValue();
    // A missing variable reads as 0, and kill() with 0 would signal the whole process group, this
    // test included.
    ASSERT_GT (keyring, 0);

    ScopedDevService service;

    // As after an earlier run that stored the token.
    ASSERT_EQ (TokenVault (larkhelm::settingsFolder(), larkhelm::tokenKeyFile()).store (service.token()), TokenVault::Backend::secretService);
    // Marked after the token was stored, so the traffic of storing it stays out of the counted
    // part of the log.
    ASSERT_TRUE (markBus (address, log, "Windows"));

    // A keyring that answers nothing until told to: whatever waited for it on this thread
    // would stop the messages below.
    ASSERT_EQ (::kill (keyring, SIGSTOP), 0);

    auto first = std::make_unique<LarkhelmProcessor>();
    auto one = openWindow (*first);
    ASSERT_NE (one, nullptr);
    auto second = std::make_unique<LarkhelmProcessor>();
    auto other = openWindow (*second);
    ASSERT_NE (other, nullptr);

    // A message posted to this thread arrives only if neither window blocks it while waiting for
    // the stopped keyring.
    auto handled = false;
    juce::MessageManager::callAsync ([&] { handled = true; });
    ASSERT_TRUE (runUntil ([&] { return handled; }, 10000)) << "the message thread goes on";
    // More time for an early answer to show itself before the waiting state is checked.
    pumpMessages (200);

    EXPECT_TRUE (one->session.isReadingStoredToken()) << "no answer from a stopped keyring";
    EXPECT_TRUE (showsTokenCheck (*one));
    EXPECT_TRUE (showsTokenCheck (*other));
    EXPECT_TRUE (service.requestsTo ("catalogue").isEmpty());

    // From here the keyring answers the request that has been waiting, and both windows move on
    // from that one reply.
    ASSERT_EQ (::kill (keyring, SIGCONT), 0);
    ASSERT_TRUE (runUntil ([&] { return showsMainControls (*one) && showsMainControls (*other); }, 30000));
    ASSERT_TRUE (runUntil ([&] { return ! one->session.isCheckingToken(); }, 20000));
    EXPECT_EQ (one->session.getToken(), service.token());
    EXPECT_EQ (other->catalogue.getChildWithName ("models").getNumChildren(), 5);
    EXPECT_EQ (service.requestsTo ("catalogue").size(), 1);
    runUntil ([&] { return ! one->session.getDownloader().isThreadRunning(); }, 20000);

    // Windows go before their processors. All of them go before the closing mark, so a search made
    // while shutting down would be counted too.
    one.reset();
    other.reset();
    first.reset();
    second.reset();
    ASSERT_TRUE (markBus (address, log, "WindowsDone"));
}

// Starts a private bus and keyring, lets the child run on them and then counts the keyring calls
// in the recorded log. The child's own checks cover the windows; only the log shows how often the
// keyring was asked.
TEST (SharedServiceKeyring, TwoInstancesReadTheKeyringOnceAndOffTheMessageThread)
{
    if (childRole().isNotEmpty())
        GTEST_SKIP();

    const auto folder = freshFolder ("shared-keyring");
    RecordedBus bus (folder);
    ASSERT_TRUE (bus.ready) << "dbus-daemon and dbus-monitor on " << bus.address;
    const auto keyring = bus.startKeyring (folder.getChildFile ("keyring-home"));
    ASSERT_GT (keyring, 0) << "gnome-keyring-daemon on " << bus.address;

    const auto tmp = folder.getChildFile ("child-tmp");
    ASSERT_TRUE (tmp.createDirectory());
    // The child gets the private bus by address and no runtime folder, through which it could find
    // the desktop's own bus. It also gets the keyring's process id, so that it can stop and
    // continue it.
    const auto child = runChildTests ("env -u XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS=" + bus.address.quoted ('\'')
                                          + " LARKHELM_BUS_LOG=" + bus.log.getFullPathName().quoted ('\'')
                                          + " LARKHELM_KEYRING_PID=" + juce::String (keyring)
                                          + " LARKHELM_SHARED_CHILD=keyring TMPDIR=" + tmp.getFullPathName().quoted(),
                                      "SharedServiceChild.*", 120000);
    EXPECT_EQ (child.exitCode, 0u) << child.output;
    // A skipped test also exits with 0, so the exit code alone proves nothing. The filter matches
    // both child tests, but the role lets one run and skips the other, which leaves exactly one
    // passed.
    ASSERT_TRUE (child.output.contains ("[  PASSED  ] 1 test")) << child.output;

    // Two windows of two instances, one search of the keyring.
    const auto lines = bus.linesBetween ("Windows", "WindowsDone");
    // Two searches would mean that each instance asked for itself. GetSecrets is only required to
    // occur, since its number is not the point here.
    EXPECT_EQ (countContaining (lines, "member=SearchItems"), 1) << lines.joinIntoString ("\n");
    EXPECT_GT (countContaining (lines, "member=GetSecrets"), 0) << "the stored token was read: " << lines.joinIntoString ("\n");
}

// The first start of this version after an earlier one kept the token in a keyring this
// process cannot ask; run by the test below, without a session bus.
TEST (SharedServiceChild, AKeyringThatCannotBeAskedIsNotAnEmptyOne)
{
    if (childRole() != "no-keyring")
        GTEST_SKIP() << "runs only as the child of SharedService.SaysWhenTheKeyringCannotBeAsked";

    ASSERT_FALSE (TokenVault::sessionBusAvailable());
    const auto earlier = larkhelm::earlierSettingsFolder();
    ASSERT_TRUE (earlier.createDirectory().wasOk());
    // A settings file from before is the sign that a token may lie in the keyring, so failing to
    // ask must not be taken for finding none.
    ASSERT_TRUE (earlier.getChildFile ("Larkhelm.settings").replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES/>\n"));

    const juce::String unreachableText { "Cannot read the stored token from the keyring" };
    auto processor = std::make_unique<LarkhelmProcessor>();

    // The processor stays while each window closes at the end of its round. The second round
    // therefore checks that the message also appears in a window opened after the read has failed.
    for (const auto* opening : { "the first window", "the next window" })
    {
        auto window = openWindow (*processor);
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (runUntil ([&] { return ! window->session.isReadingStoredToken(); }, 20000)) << opening;

        EXPECT_TRUE (showsTokenEntry (*window)) << opening << ": a token can still be given";
        EXPECT_TRUE (window->tokenStatus.isVisible()) << opening;
        EXPECT_EQ (window->tokenStatus.getText(), unreachableText) << opening;
        EXPECT_TRUE (earlier.getChildFile ("Larkhelm.settings").existsAsFile()) << opening << ": the earlier folder waits for a keyring";
    }
}

TEST (SharedService, SaysWhenTheKeyringCannotBeAsked)
{
    if (childRole().isNotEmpty())
        GTEST_SKIP();

    // Without the address and the runtime folder the child finds no session bus. The filter names
    // one test, so the other child test is not even listed as skipped.
    const auto child = runChildTests ("env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR LARKHELM_SHARED_CHILD=no-keyring",
                                      "SharedServiceChild.AKeyringThatCannotBeAskedIsNotAnEmptyOne", 60000);
    EXPECT_EQ (child.exitCode, 0u) << child.output;
    EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test")) << child.output;
}
