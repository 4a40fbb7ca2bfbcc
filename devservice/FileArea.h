#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace larkhelm::devservice
{
/** The service's data folder and the three folders it serves files from:
    "images", "clips" and "results". Uploads are kept in "uploads", which is never served.
*/
class FileArea
{
public:
    explicit FileArea (juce::File root);

    juce::File root() const { return rootFolder; }
    juce::File uploads() const { return rootFolder.getChildFile ("uploads"); }
    juce::File results() const { return rootFolder.getChildFile ("results"); }

    /** The file that a decoded request path such as "/images/Tenor.png" names, or nothing
        when the path is not under a served folder or could leave it ("..", "\", NUL, ...).
    */
    std::optional<juce::File> resolve (const juce::String& decodedPath) const;

    /** Writes bytes at a served path, creating folders. False when the path is refused. */
    bool put (const juce::String& decodedPath, const juce::MemoryBlock& bytes) const;

private:
    juce::File rootFolder;
};

/** A file name from an upload, reduced to its last segment and made safe to store. */
juce::String safeFileName (const juce::String& uploadedName, const juce::String& fallback);

/** The MIME type that fits a file's extension. */
juce::String contentTypeFor (const juce::File&);
} // namespace larkhelm::devservice
