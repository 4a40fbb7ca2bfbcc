#include "service/track/TrackRenderer.h"

#include "service/api/ArtistRecords.h"
#include "service/api/CatalogueIds.h"

#include <algorithm>

using larkhelm::RenderRecord;
using larkhelm::RenderState;

TrackRenderer::TrackRenderer (larkhelm::TrackDocument& d, RenderJob& j) : document (d), job (j)
{
    job.addChangeListener (this);
}

TrackRenderer::~TrackRenderer()
{
    job.removeChangeListener (this);
}

juce::String TrackRenderer::start (const juce::ValueTree& artistRecord, const juce::String& token)
{
    if (job.isBusy())
        return {};

    const auto& track = document.getContents();
    RenderRecord render;
    render.input = track.chosenFile.file;
    render.artistId = larkhelm::artistIdOf (artistRecord);
    render.artistName = artistRecord[ids::artistName].toString();
    render.pitch = track.pitch;
    render.autoPredict = track.autoPredict;
    render.started = juce::Time::getCurrentTime();

    const auto key = document.addRender (std::move (render));
    begin (key, artistRecord, token);
    return key;
}

bool TrackRenderer::renderAgain (const juce::String& key, const juce::ValueTree& artistRecord, const juce::String& token)
{
    if (job.isBusy() || document.findRender (key) == nullptr)
        return false;

    document.updateRender (key, [] (RenderRecord& r) {
        r.started = juce::Time::getCurrentTime();
        r.jobId = -1;
        r.inferHash = {};
        r.reason = {};
        r.result = juce::File();
    });
    begin (key, artistRecord, token);
    return true;
}

void TrackRenderer::begin (const juce::String& key, const juce::ValueTree& artistRecord, const juce::String& token)
{
    const auto* render = document.findRender (key);
    jassert (render != nullptr);

    larkhelm::UploadFields fields;
    fields.record = artistRecord;
    fields.autoPredict = render->autoPredict;
    fields.pitch = render->pitch;
    fields.artistName = render->artistName;
    fields.file = render->input;

    // A take is our own recording, at the host's rate and depth: it goes to the service in
    // the form the service asks for, while the take on disk stays as it was recorded.
    const auto& takes = document.getContents().takes;
    fields.sendInServiceForm = std::find (takes.begin(), takes.end(), render->input) != takes.end();

    document.updateRender (key, [] (RenderRecord& r) { r.state = RenderState::uploading; });
    runningKey = key;
    job.start (fields, token);
}

const RenderRecord* TrackRenderer::firstWaiting() const
{
    for (const auto& render : document.getContents().renders)
        if (render.awaitsResult() && render.key != runningKey)
            return &render;

    return nullptr;
}

bool TrackRenderer::hasWaitingRender() const
{
    return firstWaiting() != nullptr;
}

void TrackRenderer::resumeWaiting (const juce::String& token)
{
    if (job.isBusy() || token.isEmpty())
        return;

    const auto* render = firstWaiting();

    if (render == nullptr)
        return;

    runningKey = render->key;
    job.resume (render->jobId, render->inferHash, render->input, render->artistName, token);
}

RenderProgress TrackRenderer::getProgress (const juce::String& key) const
{
    if (key.isEmpty() || key != runningKey)
        return {};

    switch (job.getStep())
    {
        case RenderJob::Step::uploading: return { RenderProgress::Phase::uploading, job.getProgress() };
        case RenderJob::Step::rendering: return { RenderProgress::Phase::rendering, 0.0f };
        case RenderJob::Step::downloading: return { RenderProgress::Phase::downloading, job.getProgress() };
        case RenderJob::Step::idle: break;
    }

    return {};
}

bool TrackRenderer::cancel (const juce::String& key)
{
    if (key.isEmpty() || key != runningKey || ! job.isBusy())
        return false;

    job.cancel();
    return true;
}

void TrackRenderer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Every step and progress of the job is news for the views of the renders.
    sendChangeMessage();

    if (runningKey.isEmpty())
        return;

    const auto key = runningKey;

    switch (job.getStep())
    {
        case RenderJob::Step::uploading:
            return;

        case RenderJob::Step::rendering:
            return document.updateRender (key, [this] (RenderRecord& r) {
                r.state = RenderState::rendering;
                if (job.getInferId() >= 0)
                {
                    r.jobId = job.getInferId();
                    r.inferHash = job.getInferHash();
                }
            });

        case RenderJob::Step::downloading:
            return document.updateRender (key, [] (RenderRecord& r) { r.state = RenderState::downloading; });

        case RenderJob::Step::idle:
            break;
    }

    runningKey = {};
    document.updateRender (key, [this] (RenderRecord& r) {
        switch (job.getLastEnding())
        {
            case RenderJob::Ending::done:
                r.state = RenderState::done;
                r.result = job.getResultFile();
                break;
            case RenderJob::Ending::cancelled:
                r.state = RenderState::cancelled;
                break;
            case RenderJob::Ending::failed:
            case RenderJob::Ending::none:
                r.state = RenderState::failed;
                r.reason = job.getLastFailure();
                break;
        }
    });
}
