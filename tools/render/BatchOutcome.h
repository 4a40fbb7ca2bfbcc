#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm
{
/** The exit statuses of larkhelm-render. */
namespace exitStatus
{
constexpr int allRendered = 0;
constexpr int someFailed = 1;
constexpr int badUsage = 2;      ///< also a missing or refused token, an unknown artist, no service
constexpr int interrupted = 130; ///< only if the stop signal, raised again, fails to end the program
} // namespace exitStatus

/** What became of the files of one run. */
struct BatchTally
{
    int rendered = 0;
    int failed = 0; ///< refused by the file checks or failed on the way
    bool interrupted = false;
};

/** The status the program ends with after a run that got as far as rendering. */
int exitStatusFor (const BatchTally&);

/** Why a render that ended without a result failed: the alerts the app would have shown,
    or, when there are none, the one case the app passes over in silence: an upload that
    got no answer at all.
*/
juce::String failureReason (const juce::StringArray& alerts);
} // namespace larkhelm
