#include "catalogue/ArtistPicture.h"
#include "catalogue/ArtistPictureCache.h"
#include "catalogue/AssetPaths.h"

namespace larkhelm
{
juce::Image findArtistPicture (const juce::ValueTree& record,
                               const juce::File& cacheFolder,
                               const juce::StringArray& protectedNames,
                               ArtistPictureCache& pictures,
                               int boxWidth,
                               int boxHeight,
                               juce::Component& toRepaint)
{
    const auto file = thumbnailFile (record, cacheFolder, protectedNames);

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
} // namespace larkhelm
