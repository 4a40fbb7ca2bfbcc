#pragma once

#include "support/ScopedDevService.h"

namespace larkhelm::test
{
/** The service's own copy of the result of the one upload named uploadName
    ("<data folder>/results/<id>/<uploadName without extension>.wav"); an empty File when
    there is none or more than one.
*/
juce::File servedResult (const ScopedDevService&, const juce::String& uploadName);

/** The file the service sent for a recorded request to /results/, /images/ or /clips/. */
juce::File servedFile (const ScopedDevService&, const juce::var& request);

/** Both files can be read, hold something, and hold the same bytes. */
bool sameBytes (const juce::File&, const juce::File&);
} // namespace larkhelm::test
