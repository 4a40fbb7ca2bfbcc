// Any "imageThumbnail" and "audioPreviewUrl" text of a catalogue record: the cache file
// chosen for it always lies inside the cache folder once ".." is resolved, a clip right
// in its "clips" folder, and never in place of the settings store's own files.
#include "catalogue/AssetPaths.h"
#include "catalogue/CatalogueIds.h"
#include "processor/SettingsStore.h"
#include "support/FuzzSupport.h"

namespace
{
juce::File& cacheFolder()
{
    static juce::File folder;
    return folder;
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

    if (const auto thumbnail = thumbnailFile (record, cache))
    {
        if (! liesBelow (*thumbnail, cache))
            fail ("a thumbnail lies inside the cache folder", address + "  ->  " + thumbnail->getFullPathName());

        const auto resolved = resolvedPath (thumbnail->getFullPathName());
        const auto name = resolved.fromLastOccurrenceOf ("/", false, false);

        if (resolved.upToLastOccurrenceOf ("/", false, false) == resolvedPath (cache.getFullPathName())
             && (name.startsWithChar ('.') || name == settingsStoreOptions().getDefaultFile().getFileName()))
            fail ("a thumbnail never takes the place of the settings store's files", address + "  ->  " + resolved);
    }

    if (const auto clip = clipFile (record, cache))
    {
        const auto clips = cache.getChildFile ("clips");

        if (! liesBelow (*clip, clips)
             || resolvedPath (clip->getFullPathName()).upToLastOccurrenceOf ("/", false, false) != resolvedPath (clips.getFullPathName()))
            fail ("a clip lies directly in the clips folder", address + "  ->  " + clip->getFullPathName());
    }

    (void) lastSegment (address);
    (void) assetRequestUrl (address).toString (true);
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
