#include "editor/LarkhelmProcessorEditor.h"

#include "catalogue/AssetPaths.h"
#include "catalogue/CatalogueIds.h"
#include "service/ServiceConfig.h"

using ArtistDownloader = LarkhelmProcessorEditor::ArtistDownloader;

namespace
{
/** What one record asks the pass to fetch: a local target and where to get it. */
struct Asset
{
    std::optional<juce::File> target;
    juce::URL address;
};

Asset pictureOf (const juce::ValueTree& record, const juce::File& cacheFolder)
{
    return { thumbnailFile (record, cacheFolder), assetRequestUrl (record[ids::imageThumbnail].toString()) };
}

Asset clipOf (const juce::ValueTree& record, const juce::File& cacheFolder)
{
    return { clipFile (record, cacheFolder), assetRequestUrl (record[ids::audioPreviewUrl].toString()) };
}

bool isMissing (const Asset& asset)
{
    return asset.target.has_value() && ! asset.target->existsAsFile() && ! asset.address.isEmpty();
}

/** With the curl backend a connection that fails still yields a task, which ends at once
    without any HTTP status; such a transfer counts as never started.
*/
bool wasConnected (const juce::URL::DownloadTask& task)
{
    return task.statusCode() > 0;
}
} // namespace

ArtistDownloader::ArtistDownloader() : juce::Thread ("artist-downloader") {}

ArtistDownloader::~ArtistDownloader()
{
    stopThread (1000);
}

void ArtistDownloader::setModels (const juce::ValueTree& modelList)
{
    // A deep copy, so that the pass never reads a tree that the message thread changes;
    // the lock keeps the swap of the handle apart from the pass's reads of it.
    auto copy = modelList.createCopy();
    const juce::ScopedLock sl (modelsLock);
    models = std::move (copy);
}

void ArtistDownloader::run()
{
    const auto cacheFolder = assetCacheFolder();
    cacheFolder.createDirectory();

    // The list may be replaced while the pass runs: each record is copied under the
    // lock, and the pass goes on with the new list from the current index.
    const auto recordAt = [this] (int index)
    {
        const juce::ScopedLock sl (modelsLock);
        return index < models.getNumChildren() ? models.getChild (index).createCopy() : juce::ValueTree();
    };

    for (int i = 0; ! threadShouldExit(); ++i)
    {
        const auto pictureRecord = recordAt (i);

        if (! pictureRecord.isValid())
            return;

        const auto picture = pictureOf (pictureRecord, cacheFolder);

        if (picture.target.has_value())
            picture.target->getParentDirectory().createDirectory();

        if (isMissing (picture) && ! download (picture.address, *picture.target))
            continue;

        const auto clip = clipOf (recordAt (i), cacheFolder);
        cacheFolder.getChildFile ("clips").createDirectory();

        if (isMissing (clip))
            download (clip.address, *clip.target);
    }
}

bool ArtistDownloader::download (const juce::URL& address, const juce::File& target)
{
    if (! isFetchableAddress (address))
        return false;

    auto request = address;
    auto task = request.downloadToFile (target, juce::URL::DownloadTaskOptions().withListener (this));

    if (task == nullptr)
        return false;

    while (! task->isFinished())
    {
        if (threadShouldExit())
            return false;

        wait (100);
    }

    return wasConnected (*task);
}

void ArtistDownloader::finished (juce::URL::DownloadTask* task, bool success)
{
    const auto target = task->getTargetLocation();

    if (! wasConnected (*task) || (success && target.existsAsFile()))
        return;

    const auto message = "Download Failed \n " + target.getFileName()
                         + "\nlen:" + juce::String (task->getTotalLength())
                         + "\nstatus:" + juce::String (task->statusCode());

    juce::MessageManager::callAsync ([message]
    {
        // An empty callback keeps the alert asynchronous: without one, a build that permits
        // modal loops would run the box modally inside this message.
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Error", message, {}, nullptr,
                                                juce::ModalCallbackFunction::create ([] (int) {}));
    });
}
