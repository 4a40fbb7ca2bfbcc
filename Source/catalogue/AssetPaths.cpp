#include "catalogue/AssetPaths.h"

#include "service/api/CatalogueIds.h"
#include "service/text/AddressEscaping.h"

namespace larkhelm
{
namespace
{
/** The file at relativePath below folder, or nothing when the result is not strictly
    inside it. Built from the full path, because getChildFile() would take a leading
    "~" as the home folder.
*/
std::optional<juce::File> strictlyInside (const juce::File& folder, const juce::String& relativePath)
{
    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + relativePath);

    if (! file.isAChildOf (folder))
        return std::nullopt;

    return file;
}

/** The cache folder's top holds files of others (the settings store's, the clips): no
    picture may take their place, nor put a folder where one of them belongs.
*/
bool isProtectedTopSegment (const juce::String& segment, const juce::StringArray& protectedNames)
{
    for (const auto& name : protectedNames)
        if (segment.matchesWildcard (name, false))
            return true;

    return false;
}

/** A relative path made of safe segments: no "..", no ":" or "\\", and a last segment
    that is not "." (juce::File resolves a "." only where a "/" follows it: a last one would
    stay in the path and name the folder above).
*/
bool isSafeRelativePath (const juce::String& path)
{
    if (path.isEmpty() || path.containsAnyOf (":\\"))
        return false;

    const auto segments = juce::StringArray::fromTokens (path, "/", {});
    return ! segments.contains ("..") && segments[segments.size() - 1] != "." && segments[segments.size() - 1].isNotEmpty();
}

juce::String pathPartOf (const juce::String& address)
{
    return juce::URL (address).getSubPath (false).trimCharactersAtStart ("\\/");
}
} // namespace

std::optional<juce::File> thumbnailFile (const juce::ValueTree& record,
                                         const juce::File& cacheFolder,
                                         const juce::StringArray& protectedNames)
{
    const auto path = pathPartOf (record[ids::imageThumbnail].toString());

    if (! isSafeRelativePath (path) || isProtectedTopSegment (path.upToFirstOccurrenceOf ("/", false, false), protectedNames))
        return std::nullopt;

    return strictlyInside (cacheFolder, path);
}

std::optional<juce::File> clipFile (const juce::ValueTree& record, const juce::File& cacheFolder)
{
    // Keyed by the whole path, so that two clips of one name on different paths stay apart.
    const auto address = record[ids::audioPreviewUrl].toString();
    auto path = pathPartOf (address);

    if (path.isEmpty() && ! address.containsChar ('/'))
        path = lastSegment (address);

    if (! isSafeRelativePath (path) || path.endsWithChar ('/'))
        return std::nullopt;

    return strictlyInside (cacheFolder.getChildFile ("clips"), path);
}

juce::String lastSegment (const juce::String& address)
{
    return juce::URL (address).toString (false).fromLastOccurrenceOf ("/", false, true);
}

juce::URL assetRequestUrl (const juce::String& address)
{
    return escapeLastPathSegment (address);
}
} // namespace larkhelm
