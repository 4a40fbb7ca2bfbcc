#include "catalogue/ArtistPicture.h"
#include "catalogue/ArtistPictureCache.h"
#include "catalogue/AssetPaths.h"
#include "processor/LarkhelmProcessor.h"

juce::File artistCacheFolder (LarkhelmProcessor& processor)
{
    if (auto* settings = processor.getSettings())
        return settings->getFile().getParentDirectory();

    return assetCacheFolder();
}

juce::Image findArtistPicture (const juce::ValueTree& record,
                               LarkhelmProcessor& processor,
                               ArtistPictureCache& pictures,
                               int boxWidth,
                               int boxHeight,
                               juce::Component& toRepaint)
{
    const auto file = thumbnailFile (record, artistCacheFolder (processor));

    // The downloader may not have fetched the file yet, or still be writing it; the
    // cache decodes it again once it has changed.
    if (! file.has_value() || boxWidth <= 0 || boxHeight <= 0)
        return {};

    return pictures.find (*file, boxWidth, boxHeight, &toRepaint);
}

juce::Rectangle<int> physicalPictureBox (juce::Graphics& g, juce::Rectangle<int> box)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    return box.toFloat().withZeroOrigin().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();
}
