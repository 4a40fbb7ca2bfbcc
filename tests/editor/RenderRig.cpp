/*
 * Brings the local service and the editor to a known idle state for a test, and drives the editor
 * through real clicks and pumped messages. The constructor must finish before anything is counted,
 * since it ends by clearing the service's request record. The waits return false on a timeout and
 * leave it to the caller to assert. The free functions empty the result folder and collect the
 * alerts shown.
 */
#include "editor/RenderRig.h"
#include "catalogue/ServiceSession.h"

#include "service/storage/ResultFile.h"
#include "support/Alerts.h"
#include "support/SandboxHome.h"

#include <gtest/gtest.h>

namespace larkhelm::test
{
namespace
{
ScopedDevService::Options serviceOptions (double jobSeconds)
{
    ScopedDevService::Options options;
    options.jobSeconds = jobSeconds;
    return options;
}
} // namespace

// The service is declared before the editor because the editor starts with its token, and so it is
// also destroyed after it. The checks are EXPECTs, since a fatal ASSERT can't be used in a
// constructor.
RenderRig::RenderRig (double jobSeconds)
    : service (serviceOptions (jobSeconds)),
      scoped (service.token())
{
    EXPECT_TRUE (runUntil ([this] { return ! editor().isCheckingToken(); }, 10000));
    EXPECT_EQ (editor().session.getToken(), service.token()) << "the local service should accept its own token";

    // Asset transfers of the downloader's pass would mix into the request record.
    runUntil ([this] { return ! editor().session.getDownloader().isThreadRunning(); }, 10000);
    // Clears the requests made while starting up, so that a test can expect exactly one upload.
    service.reset();
}

RenderRig::~RenderRig()
{
    // The editor closes while the service still runs, and leftover alerts go too, so that they
    // don't show up in the next test.
    scoped.closeEditor();
    dismissAlerts();
}

void RenderRig::choose (const juce::File& take, int artistIndex)
{
    chooseFile (editor(), take);
    chooseArtist (editor(), artistIndex);
    EXPECT_TRUE (editor().processButton.isEnabled());
}

void RenderRig::pressProcess()
{
    click (editor().processButton);
}

bool RenderRig::waitForJobId (int timeoutMs)
{
    return runUntil ([this] { return editor().inferId() != -1; }, timeoutMs);
}

bool RenderRig::waitUntilIdle (int timeoutMs)
{
    // Also true before a job has started, so call it only once the editor is busy.
    return runUntil ([this] { return ! editor().isProcessing(); }, timeoutMs);
}

juce::File emptyResultFolder()
{
    const auto folder = larkhelm::resultFolder();

    // Checked before anything is deleted: a wrong path here would wipe a real folder of the
    // user's.
    if (! folder.isAChildOf (sandboxHome()))
        throw std::runtime_error ("the result folder lies outside the sandbox");

    folder.deleteRecursively();
    folder.deleteFile();
    return folder;
}

juce::StringArray takeAlerts()
{
    // Lets alerts that are still queued as messages appear first. The texts are then read before
    // dismissing, which would lose them.
    pumpMessages (30);
    const auto texts = alertTexts();
    dismissAlerts();
    return texts;
}
} // namespace test
