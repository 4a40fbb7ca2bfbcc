#include "catalogue/AssetPaths.h"

#include "catalogue/CatalogueIds.h"
#include "processor/SettingsStore.h"
#include "service/ResultAddress.h"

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

bool namesStoreFile (const juce::File& file, const juce::File& cacheFolder)
{
    if (file.getParentDirectory() != cacheFolder)
        return false;

    // The settings file and the token's private files sit at the top of the cache
    // folder; a picture must never take their place.
    const auto name = file.getFileName();
    return name == settingsStoreOptions().getDefaultFile().getFileName() || name.startsWithChar ('.');
}
} // namespace

juce::File assetCacheFolder()
{
    return settingsFolder();
}

std::optional<juce::File> thumbnailFile (const juce::ValueTree& record, const juce::File& cacheFolder)
{
    const juce::URL address (record[ids::imageThumbnail].toString());
    const auto path = address.getSubPath (false).trimCharactersAtStart ("\\/");

    if (path.isEmpty() || path.containsChar (':'))
        return std::nullopt;

    const auto segments = juce::StringArray::fromTokens (path, "/\\", {});

    // juce::File resolves a "." only where a "/" follows it: a last one would stay in the
    // path and name the folder above it, perhaps one of the settings store's files.
    if (segments.contains ("..") || segments[segments.size() - 1] == ".")
        return std::nullopt;

    auto file = strictlyInside (cacheFolder, path);

    if (! file.has_value() || namesStoreFile (*file, cacheFolder))
        return std::nullopt;

    return file;
}

std::optional<juce::File> clipFile (const juce::ValueTree& record, const juce::File& cacheFolder)
{
    const auto name = lastSegment (record[ids::audioPreviewUrl].toString());

    if (name.isEmpty() || name == "." || name == ".." || name.containsAnyOf ("\\:"))
        return std::nullopt;

    return strictlyInside (cacheFolder.getChildFile ("clips"), name);
}

juce::String lastSegment (const juce::String& address)
{
    return juce::URL (address).toString (false).fromLastOccurrenceOf ("/", false, true);
}

juce::URL assetRequestUrl (const juce::String& address)
{
    return escapeLastPathSegment (address);
}
