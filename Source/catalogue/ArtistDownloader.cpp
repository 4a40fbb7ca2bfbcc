#include "catalogue/ArtistDownloader.h"

#include "catalogue/AssetPaths.h"
#include "service/api/CatalogueIds.h"
#include "service/net/ServiceConfig.h"
#include "service/api/ServiceRequests.h"
#include "service/storage/ResultFile.h"
#include "service/storage/SettingsStore.h"

namespace
{
/** What one record asks the pass to fetch: a local target and where to get it. */
struct Asset
{
    std::optional<juce::File> target;
    juce::URL address;
};

Asset pictureOf (const juce::ValueTree& record, const juce::File& cacheFolder, const juce::StringArray& protectedNames)
{
    return { larkhelm::thumbnailFile (record, cacheFolder, protectedNames), larkhelm::assetRequestUrl (record[ids::imageThumbnail].toString()) };
}

Asset clipOf (const juce::ValueTree& record, const juce::File& cacheFolder)
{
    return { larkhelm::clipFile (record, cacheFolder), larkhelm::assetRequestUrl (record[ids::audioPreviewUrl].toString()) };
}

bool isMissing (const Asset& asset)
{
    return asset.target.has_value() && ! asset.target->existsAsFile() && ! asset.address.isEmpty();
}

/** Pictures larger than this are not cached: no artist's picture needs more, and the
    cache must not fill the disk on a service's say-so.
*/
constexpr juce::int64 largestPicture = (juce::int64) 16 << 20;

/** No preview clip needs more. */
constexpr juce::int64 largestClip = (juce::int64) 32 << 20;
} // namespace

ArtistDownloader::ArtistDownloader() : juce::Thread ("artist-downloader") {}

ArtistDownloader::~ArtistDownloader()
{
    // The pass notices within a few milliseconds, also in the middle of a transfer: joined, never killed.
    stopThread (-1);
}

void ArtistDownloader::setModels (const juce::ValueTree& modelList)
{
    // A deep copy, so that the pass never reads a tree that the message thread changes;
    // the lock keeps the swap of the handle apart from the pass's reads of it.
    auto copy = modelList.createCopy();
    const juce::ScopedLock sl (modelsLock);
    models = std::move (copy);
}

juce::ValueTree ArtistDownloader::getModels() const
{
    const juce::ScopedLock sl (modelsLock);
    return models;
}

void ArtistDownloader::run()
{
    presence.arrived();
    const auto cacheFolder = larkhelm::assetCacheFolder();
    const auto protectedNames = larkhelm::protectedCacheNames();
    cacheFolder.createDirectory();

    // What a pass that was killed mid-transfer left: hidden partial files beside pictures
    // and clips, which nothing else would ever remove.
    larkhelm::removeStalePartials (cacheFolder, juce::RelativeTime::days (1), true);

    // The list may be replaced while the pass runs: each record is copied under the
    // lock, and the pass goes on with the new list from the current index.
    const auto recordAt = [this] (int index) {
        const juce::ScopedLock sl (modelsLock);
        return index < models.getNumChildren() ? models.getChild (index).createCopy() : juce::ValueTree();
    };

    failedCount = 0;

    for (int i = 0; ! threadShouldExit(); ++i)
    {
        const auto pictureRecord = recordAt (i);

        if (! pictureRecord.isValid())
            break;

        const auto picture = pictureOf (pictureRecord, cacheFolder, protectedNames);

        if (picture.target.has_value())
            picture.target->getParentDirectory().createDirectory();

        if (isMissing (picture) && ! download (picture.address, *picture.target, largestPicture))
            continue;

        const auto clip = clipOf (recordAt (i), cacheFolder);
        cacheFolder.getChildFile ("clips").createDirectory();

        if (clip.target.has_value())
            clip.target->getParentDirectory().createDirectory();

        if (isMissing (clip))
            download (clip.address, *clip.target, largestClip);
    }

    if (onProgress != nullptr)
        onProgress();
}

bool ArtistDownloader::download (const juce::URL& address, const juce::File& target, juce::int64 maxBytes)
{
    if (! larkhelm::isFetchableAddress (address))
        return false;

    const auto outcome = transfers.perform (larkhelm::buildFileDownload (address, target, maxBytes), [this] { return threadShouldExit(); });

    if (outcome.result == TransferOutcome::Result::cancelled)
        return false;

    // Nothing stays under the asset's name: the placeholder shows, the next pass tries
    // again, and the window counts what is missing in one quiet line.
    if (! outcome.isComplete2xx())
    {
        ++failedCount;

        if (onProgress != nullptr)
            onProgress();
    }

    // A transfer that never reached the service counts as never started: the record's
    // clip is not tried either.
    return outcome.result != TransferOutcome::Result::notConnected;
}
