/*
 * Holds one track's editable contents and announces changes to them. The editing calls write to
 * one shared contents object and finish in changed(), which queues a message for the listeners and
 * calls onChanged directly. Renders are found by key rather than by position, and an existing one
 * is edited through updateRender so that the announcement follows. Alerts live beside the contents
 * and take a path of their own.
 */
#include "service/track/TrackDocument.h"

#include <algorithm>

namespace larkhelm
{
ChosenFile ChosenFile::of (const juce::File& file)
{
    ChosenFile chosen;
    chosen.file = file;

    if (file.existsAsFile())
    {
        chosen.size = file.getSize();
        chosen.modified = file.getLastModificationTime();
    }

    return chosen;
}

// A file that was missing when chosen kept size -1, so it counts as changed both while it is
// missing and once it appears. With no file chosen there is nothing to compare.
bool ChosenFile::hasChanged() const
{
    if (file == juce::File())
        return false;

    return ! file.existsAsFile() || file.getSize() != size || file.getLastModificationTime() != modified;
}

void TrackDocument::restore (TrackContents restored)
{
    // A render can be picked up again only with a job id: downloading with job 12 becomes
    // rendering, which awaitsResult() accepts, while rendering with job -1 becomes interrupted.
    for (auto& render : restored.renders)
    {
        if (render.state == RenderState::uploading || (render.isRunning() && render.jobId < 0))
            render.state = RenderState::interrupted;
        else if (render.state == RenderState::downloading)
            render.state = RenderState::rendering;
    }

    contents = std::move (restored);
    changed();
}

void TrackDocument::chooseFile (const juce::File& file)
{
    contents.chosenFile = ChosenFile::of (file);
    changed();
}

void TrackDocument::chooseArtist (const juce::String& id, const juce::String& name)
{
    contents.artistId = id;
    contents.artistName = name;
    changed();
}

void TrackDocument::setPitch (int pitch)
{
    if (contents.pitch == pitch)
        return;

    contents.pitch = pitch;
    changed();
}

void TrackDocument::setAutoPredict (bool autoPredict)
{
    if (contents.autoPredict == autoPredict)
        return;

    contents.autoPredict = autoPredict;
    changed();
}

bool TrackDocument::toggleMark (const juce::String& artistId)
{
    auto& marks = contents.markedArtistIds;
    const auto found = std::find (marks.begin(), marks.end(), artistId);

    // Removal is tried first, so a mark can be taken away even at the limit: with four marked,
    // toggling one of them leaves three, while a fifth is refused without a change message.
    if (found != marks.end())
        marks.erase (found);
    else if (artistId.isEmpty() || marks.size() >= maxMarkedArtists)
        return false;
    else
        marks.push_back (artistId);

    changed();
    return true;
}

bool TrackDocument::isMarked (const juce::String& artistId) const
{
    const auto& marks = contents.markedArtistIds;
    return std::find (marks.begin(), marks.end(), artistId) != marks.end();
}

void TrackDocument::clearMarks()
{
    if (contents.markedArtistIds.empty())
        return;

    contents.markedArtistIds.clear();
    changed();
}

void TrackDocument::addTake (const juce::File& take)
{
    contents.takes.push_back (take);
    changed();
}

juce::String TrackDocument::addRender (RenderRecord render)
{
    if (render.key.isEmpty())
        render.key = juce::Uuid().toString();

    // Copied before the move below, which may leave render without its key.
    auto key = render.key;
    contents.renders.push_back (std::move (render));
    changed();
    return key;
}

const RenderRecord* TrackDocument::findRender (const juce::String& key) const
{
    for (const auto& render : contents.renders)
        if (render.key == key)
            return &render;

    return nullptr;
}

bool TrackDocument::removeRender (const juce::String& key)
{
    const auto found = std::find_if (contents.renders.begin(), contents.renders.end(), [&key] (const auto& r) { return r.key == key; });

    if (found == contents.renders.end() || found->isRunning())
        return false;

    contents.renders.erase (found);
    changed();
    return true;
}

void TrackDocument::updateRender (const juce::String& key, const std::function<void (RenderRecord&)>& change)
{
    for (auto& render : contents.renders)
    {
        if (render.key == key)
        {
            change (render);
            changed();
            return;
        }
    }
}

// Goes by place in the list, not by start time: a render done again keeps its old place.
const RenderRecord* TrackDocument::latestShownRender() const
{
    for (auto it = contents.renders.rbegin(); it != contents.renders.rend(); ++it)
        if (it->state == RenderState::done || it->state == RenderState::interrupted)
            return &*it;

    return nullptr;
}

// Alerts are not part of the saved contents, so listeners are told but onChanged is not called.
void TrackDocument::addAlert (PendingAlert alert)
{
    alerts.push_back (std::move (alert));
    sendChangeMessage();
}

std::vector<PendingAlert> TrackDocument::takeAlerts()
{
    return std::exchange (alerts, {});
}

void TrackDocument::changed()
{
    sendChangeMessage();

    if (onChanged != nullptr)
        onChanged();
}
} // namespace larkhelm
