// Any "imageThumbnail" and "audioPreviewUrl" text of a catalogue record: the cache file
// chosen for it always lies inside the cache folder once ".." is resolved, a clip inside
// its "clips" folder, every segment of either a plain name, and a picture never in place
// of, nor below, the settings store's own files or the clips.
#include "catalogue/AssetPaths.h"
#include "service/api/CatalogueIds.h"
#include "support/FuzzSupport.h"

namespace
{
juce::File& cacheFolder()
{
    static juce::File folder;
    return folder;
}

/** What the settings store keeps at the cache folder's top, as the plug-in protects it. */
const juce::String settingsFileName { "Larkhelm.settings" };
const juce::StringArray protectedNames { settingsFileName, "clips", ".*" };

/** Every segment of a resolved path below the cache is a plain name: none ".", ".." or
    holding a ":" or a backslash, whatever its depth.
*/
void checkSegments (const juce::String& relative, const juce::String& address)
{
    for (const auto& segment : juce::StringArray::fromTokens (relative, "/", {}))
        if (segment == "." || segment == ".." || segment.containsAnyOf (":\\"))
            larkhelm::fuzz::fail ("every segment of a cache path is a plain name", address + "  ->  " + relative);
}

void checkAddress (const juce::String& address)
{
    using larkhelm::fuzz::fail;
    using larkhelm::fuzz::liesBelow;
    using larkhelm::fuzz::resolvedPath;

    const auto& cache = cacheFolder();

    juce::ValueTree record (ids::object);
    record.setProperty (ids::imageThumbnail, address, nullptr);
    record.setProperty (ids::audioPreviewUrl, address, nullptr);

    if (const auto thumbnail = larkhelm::thumbnailFile (record, cache, protectedNames))
    {
        if (! liesBelow (*thumbnail, cache))
            fail ("a thumbnail lies inside the cache folder", address + "  ->  " + thumbnail->getFullPathName());

        const auto relative = resolvedPath (thumbnail->getFullPathName()).substring (resolvedPath (cache.getFullPathName()).length() + 1);
        const auto first = relative.upToFirstOccurrenceOf ("/", false, false);

        if (first.startsWithChar ('.') || first == "clips" || first == settingsFileName)
            fail ("no segment of a thumbnail's path takes the place of the store's files or the clips", address + "  ->  " + relative);

        checkSegments (relative, address);
    }

    if (const auto clip = larkhelm::clipFile (record, cache))
    {
        const auto clips = cache.getChildFile ("clips");

        if (! liesBelow (*clip, clips))
            fail ("a clip lies inside the clips folder", address + "  ->  " + clip->getFullPathName());

        checkSegments (resolvedPath (clip->getFullPathName()).substring (resolvedPath (clips.getFullPathName()).length() + 1), address);
    }

    (void) larkhelm::lastSegment (address);
    (void) larkhelm::assetRequestUrl (address).toString (true);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    larkhelm::fuzz::enterSandbox();
    cacheFolder() = larkhelm::fuzz::sandboxRoot().getChildFile ("cache");
    cacheFolder().createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = larkhelm::fuzz::valueText (data, size);

    // As it comes, and as the path of an address, which is what the catalogue holds.
    checkAddress (text);
    checkAddress ("https://cdn.test/" + text);
    return 0;
}
