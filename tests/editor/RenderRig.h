#pragma once

#include "editor/EditorFixtures.h"
#include "support/ScopedDevService.h"
#include "support/ScopedEditor.h"

namespace larkhelm::test
{
/** The local service and an editor whose stored token it accepts, with the catalogue
    loaded and the downloader's first pass over.
*/
struct RenderRig
{
    explicit RenderRig (double jobSeconds = 0.3);
    ~RenderRig();

    LarkhelmProcessorEditor& editor() { return scoped.editor(); }

    /** Chooses the take and the artist (by catalogue index) and checks that "Process
        Audio" is enabled.
    */
    void choose (const juce::File& take, int artistIndex);

    /** Presses "Process Audio" the way a click arrives. */
    void pressProcess();

    /** Waits until the upload has been answered with a job id. */
    bool waitForJobId (int timeoutMs = 20000);

    /** Waits until the job has ended one way or the other. */
    bool waitUntilIdle (int timeoutMs = 20000);

    /** The poll requests received so far. */
    int pollCount() const { return service.requestsTo ("poll").size(); }

    ScopedDevService service;
    ScopedEditor scoped;
};

/** The result folder, emptied (it must lie in the sandbox). */
juce::File emptyResultFolder();

/** Closes alerts left over and asserts none was shown unexpectedly. */
juce::StringArray takeAlerts();
} // namespace larkhelm::test
