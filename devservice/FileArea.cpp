/*
 * Maps request paths to files under one data folder and picks names and MIME types for them. The
 * constructor creates the folders, resolve turns a decoded path into a file or refuses it, and put
 * writes only through resolve, so reads and writes obey the same path rules. Paths must be
 * percent-decoded before they get here, since the checks look at literal characters.
 */
#include "FileArea.h"

namespace larkhelm::devservice
{
namespace
{
const juce::StringArray servedFolders { "images", "clips", "results" };
} // namespace

FileArea::FileArea (juce::File root)
    : rootFolder (std::move (root))
{
    for (const auto& folder : servedFolders)
        rootFolder.getChildFile (folder).createDirectory();

    uploads().createDirectory();
}

std::optional<juce::File> FileArea::resolve (const juce::String& decodedPath) const
{
    if (! decodedPath.startsWithChar ('/') || decodedPath.containsAnyOf ("\\:"))
        return std::nullopt;

    // "/images/Tenor.png" gives "images" and "Tenor.png". "/images" alone has one segment and is
    // refused, while "/images/" yields an empty second segment that the loop refuses.
    auto segments = juce::StringArray::fromTokens (decodedPath.substring (1), "/", {});

    if (segments.size() < 2 || ! servedFolders.contains (segments[0]))
        return std::nullopt;

    auto file = rootFolder;

    for (const auto& segment : segments)
    {
        if (segment.isEmpty() || segment == "." || segment == "..")
            return std::nullopt;

        file = file.getChildFile (segment);
    }

    // On POSIX systems getChildFile treats a name starting with "~" as an absolute path, which the
    // segment checks let through. Testing the finished path catches that.
    if (! file.isAChildOf (rootFolder.getChildFile (segments[0])))
        return std::nullopt;

    return file;
}

bool FileArea::put (const juce::String& decodedPath, const juce::MemoryBlock& bytes) const
{
    const auto file = resolve (decodedPath);

    if (! file.has_value() || file->isDirectory())
        return false;

    file->getParentDirectory().createDirectory();
    return file->replaceWithData (bytes.getData(), bytes.getSize());
}

// "C:\songs\take.wav" becomes "take.wav".
juce::String safeFileName (const juce::String& uploadedName, const juce::String& fallback)
{
    auto name = uploadedName.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
    name = name.removeCharacters (":");

    juce::String printable;

    for (auto c : name)
        if (c >= 32 && c != 127)
            printable += c;

    // This test comes last because removing characters can itself leave a bad name: ":.." turns
    // into "..". Trimming serves the test only, so a returned name keeps its outer spaces.
    if (printable.trim().isEmpty() || printable == "." || printable == "..")
        return fallback;

    return printable;
}

juce::String contentTypeFor (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".png")
        return "image/png";
    if (extension == ".jpg" || extension == ".jpeg")
        return "image/jpeg";
    if (extension == ".wav")
        return "audio/wav";
    if (extension == ".mp3")
        return "audio/mpeg";
    if (extension == ".aif" || extension == ".aiff")
        return "audio/aiff";
    if (extension == ".json")
        return "application/json";
    if (extension == ".txt")
        return "text/plain";
    return "application/octet-stream";
}
} // namespace larkhelm::devservice
