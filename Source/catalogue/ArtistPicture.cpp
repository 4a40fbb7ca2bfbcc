#include "catalogue/ArtistPicture.h"
#include "catalogue/AssetPaths.h"
#include "processor/LarkhelmProcessor.h"

juce::File artistCacheFolder (LarkhelmProcessor& processor)
{
    if (auto* settings = processor.getSettings())
        return settings->getFile().getParentDirectory();

    return assetCacheFolder();
}

juce::Image loadArtistPicture (const juce::ValueTree& record, LarkhelmProcessor& processor)
{
    const auto file = thumbnailFile (record, artistCacheFolder (processor));

    // The downloader may still be writing the file; a picture that does not decode yet
    // is simply tried again at the next paint.
    if (! file.has_value() || ! file->existsAsFile())
        return {};

    return juce::ImageFileFormat::loadFrom (*file);
}
