/*
 * Finds the service's own file behind an upload or a recorded request, so that a test can compare
 * it byte for byte with what arrived; a failed lookup gives an empty File, which sameBytes counts
 * as unequal.
 */
#include "support/ServedFiles.h"

namespace larkhelm::test
{
juce::File servedResult (const ScopedDevService& service, const juce::String& uploadName)
{
    // Only the last extension is swapped: "Take.1.aiff" gives "Take.1.wav".
    const auto name = juce::File::createFileWithoutCheckingPath ("/" + uploadName).getFileNameWithoutExtension() + ".wav";
    const auto found = service.dataFolder().getChildFile ("results").findChildFiles (juce::File::findFiles, true, name);
    return found.size() == 1 ? found.getFirst() : juce::File();
}

juce::File servedFile (const ScopedDevService& service, const juce::var& request)
{
    const auto path = request["decodedPath"].toString();

    // A path that climbs out of the data folder names nothing the service sent.
    if (! path.startsWithChar ('/') || path.contains ("/../") || path.endsWith ("/.."))
        return {};

    // getChildFile takes a leading slash as the mark of an absolute path, so "/clips/a.wav" is
    // looked up as "clips/a.wav".
    return service.dataFolder().getChildFile (path.substring (1));
}

bool sameBytes (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock first, second;
    return a.loadFileAsData (first) && b.loadFileAsData (second) && first.getSize() > 0 && first == second;
}
} // namespace larkhelm::test
