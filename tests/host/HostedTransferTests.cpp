// A host may unload the plug-in at any moment, also while its render job talks to the
// service. Here the render is started from the plug-in's own window with the real mouse,
// one step of it is held or slowed at the local service, and the host destroys the
// instance: nothing may crash or arrive late, and the service sees the connection go.

#include <gtest/gtest.h>

#include "FakeMouse.h"
#include "HostFiles.h"
#include "PluginHome.h"
#include "PluginHost.h"
#include "support/ScopedDevService.h"
#include "support/SandboxHome.h"
#include "support/TestAudio.h"

#include <X11/Xlib.h>

#include <cstdlib>

using namespace larkhelm::host;
using larkhelm::test::freshFolder;
using larkhelm::test::pumpMessages;
using larkhelm::test::runUntil;
using larkhelm::test::ScopedDevService;
using larkhelm::test::writeSilentWav;

namespace
{
using namespace larkhelm::host::windowPoint;

/** The mapped top-level windows on the display: a window the plug-in opens after it is
    gone (an alert, say) would add one.
*/
int mappedTopLevelWindows()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return -1;

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    int mapped = 0;

    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes;

            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                ++mapped;
        }

        XFree (children);
    }

    XCloseDisplay (display);
    return mapped;
}

/** Requests outside the control routes that the service has recorded. */
int serviceRequests (const ScopedDevService& service)
{
    int count = 0;

    for (const auto* endpoint : { "catalogue", "upload", "poll", "result", "image", "clip" })
        count += service.requestsTo (endpoint).size();

    return count;
}

/** Waits, with the messages coming, for a recorded request that satisfies the predicate:
    the plug-in's render job sends its next request from the message thread.
*/
bool arrives (const ScopedDevService& service, const juce::String& endpoint,
              const std::function<bool (const juce::var&)>& predicate, int timeoutMs = 20000)
{
    return runUntil ([&] {
        for (const auto& r : service.requestsTo (endpoint))
            if (predicate (r))
                return true;

        return false;
    },
                     timeoutMs);
}

const auto anyRequest = [] (const juce::var&) { return true; };

enum class HeldStep
{
    upload,
    poll,
    download
};

/** Hosts the plug-in with its window open, starts a render against the local service with
    the given step held or slowed, and destroys the instance while that step runs.
*/
void destroyWhile (HeldStep held)
{
    FakeMouse mouse;
    ASSERT_TRUE (mouse.isOpen()) << "needs an X display with the XTEST extension";

    ScopedDevService::Options options;
    options.jobSeconds = held == HeldStep::poll ? 600.0 : 0.3;
    ScopedDevService service (options);
    ASSERT_TRUE (service.isRunning());
    ASSERT_TRUE (storeToken (service.token()));

    // A long take for the upload that is slowed, a short one otherwise.
    const auto take = freshFolder ("takes").getChildFile ("Take 1.wav");
    const auto seconds = held == HeldStep::upload ? 150.0 : 3.0;
    ASSERT_TRUE (writeSilentWav (take, 44100.0, (juce::int64) (seconds * 44100.0), 2));
    ScopedChooserAnswer chooser (take);

    resultFolder().deleteRecursively();
    const auto windowsBefore = mappedTopLevelWindows();

    auto plugin = createPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    auto editor = openEditorOnScreen (*plugin);
    ASSERT_NE (editor, nullptr);

    // The stored token brings the catalogue; the downloader caches the artists' assets.
    ASSERT_TRUE (runUntil ([] { return cachedClips() == 5; }, 30000)) << cachedClips() << " clips cached";
    pumpMessages (300);
    service.reset();

    switch (held)
    {
        case HeldStep::upload: service.setFault ("upload", "throttle", -1, 256 * 1024); break;
        case HeldStep::poll: break;
        case HeldStep::download: service.setFault ("result", "slow", -1, 4096); break;
    }

    const auto origin = editor->getScreenPosition();
    auto clickAt = [&] (juce::Point<int> point) {
        mouse.clickAt (origin.x + point.x, origin.y + point.y);
        pumpMessages (400);
    };

    clickAt (chooserCentre);
    clickAt (firstRowName);
    clickAt (fileRegionCentre);
    pumpMessages (600); // the chooser's program answers; the region reads the file
    clickAt (processButtonCentre);

    // The step under way at the service.
    switch (held)
    {
        case HeldStep::upload:
            ASSERT_TRUE (arrives (service, "upload", [] (const juce::var& r) { return (int) r["bodyRead"] > 0; }));
            break;

        case HeldStep::poll:
            ASSERT_TRUE (runUntil ([&] { return service.requestsTo ("poll").size() >= 2; }, 20000));
            service.setFault ("poll", "hold");
            ASSERT_TRUE (arrives (service, "poll", [] (const juce::var& r) { return r["fault"].toString() == "hold"; }));
            break;

        case HeldStep::download:
            ASSERT_TRUE (arrives (service, "result", anyRequest));
            break;
    }

    // The host closes the window and unloads the instance, with no message in between.
    editor.reset();
    plugin.reset();

    // Whatever the service still had for the job arrives nowhere.
    service.clearFaults();
    service.release();
    const auto requestsAfter = serviceRequests (service);
    pumpMessages (1500);

    EXPECT_EQ (serviceRequests (service), requestsAfter) << "nothing was sent after the instance had gone";
    EXPECT_EQ (mappedTopLevelWindows(), windowsBefore) << "no window (an alert, say) opened afterwards";
    EXPECT_TRUE (resultFolder().findChildFiles (juce::File::findFiles, true).isEmpty())
        << "no result, nor a part of one, is left";

    switch (held)
    {
        case HeldStep::upload:
        {
            const auto upload = service.waitForRequest ("upload", [] (const juce::var& r) { return (bool) r["aborted"]; });
            EXPECT_TRUE ((bool) upload["aborted"]) << "the service saw the connection closed";
            EXPECT_TRUE (service.requestsTo ("poll").isEmpty());
            break;
        }

        case HeldStep::poll:
            EXPECT_TRUE (service.requestsTo ("result").isEmpty());
            break;

        case HeldStep::download:
            EXPECT_EQ (service.requestsTo ("result").size(), 1);
            break;
    }
}
} // namespace

TEST (HostedTransfer, DestroyedMidUploadTheInstanceLeavesNothingRunning)
{
    destroyWhile (HeldStep::upload);
}

TEST (HostedTransfer, DestroyedMidPollTheInstanceLeavesNothingRunning)
{
    destroyWhile (HeldStep::poll);
}

TEST (HostedTransfer, DestroyedMidDownloadTheInstanceLeavesNothingRunning)
{
    destroyWhile (HeldStep::download);
}
