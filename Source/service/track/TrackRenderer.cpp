/*
 * Runs several renders side by side, each job in a slot, and writes their course into the
 * document's records. Starting a render adds or resets a record, takes a free slot and ties the
 * two together through slot.key. From then on the job's change messages reach follow(), which
 * copies step, job id and ending into that record and unties the slot when the job is idle. A slot
 * may also run a job without a record; its key is then empty and the document is left alone.
 * Renders restored with a job id are picked up again through resumeWaiting().
 */
#include "service/track/TrackRenderer.h"

#include "service/api/ArtistRecords.h"
#include "service/api/CatalogueIds.h"

#include <algorithm>

using larkhelm::RenderRecord;
using larkhelm::RenderState;

namespace
{
RenderProgress::Phase phaseOf (RenderJob::Step step)
{
    switch (step)
    {
        case RenderJob::Step::uploading: return RenderProgress::Phase::uploading;
        case RenderJob::Step::rendering: return RenderProgress::Phase::rendering;
        case RenderJob::Step::downloading: return RenderProgress::Phase::downloading;
        case RenderJob::Step::idle: break;
    }

    return RenderProgress::Phase::none;
}

// While rendering, the fraction is fixed at 0 and the job's own figure is ignored; in the other
// phases it may be negative for an unknown length.
RenderProgress progressOf (const RenderJob& job)
{
    const auto phase = phaseOf (job.getStep());
    return { phase, phase == RenderProgress::Phase::rendering ? 0.0f : job.getProgress() };
}

/** "Upload Failed\nwhy" becomes "Upload Failed (Tenor)\nwhy": which of several renders it was. */
juce::String namedAfter (const juce::String& alert, const juce::String& artistName)
{
    // Without a name the alert stays as it is. An alert of one line is all title, so the name
    // simply goes at its end.
    if (artistName.isEmpty())
        return alert;

    const auto title = alert.upToFirstOccurrenceOf ("\n", false, false);
    return title + " (" + artistName + ")" + alert.substring (title.length());
}
} // namespace

TrackRenderer::TrackRenderer (larkhelm::TrackDocument& d) : document (d)
{
    // The first job is made at once: a window shows it from its first paint. The others
    // come with the first renders that need them.
    slots.front().job = std::make_unique<RenderJob>();
    slots.front().job->addChangeListener (this);
}

// Slots that were never needed have no job. The others stop reporting here, before the members
// they would report to are destroyed.
TrackRenderer::~TrackRenderer()
{
    for (auto& slot : slots)
        if (slot.job != nullptr)
            slot.job->removeChangeListener (this);
}

// Gives the first slot whose job is not busy, making the job on first use, or null when every slot
// is busy. The caller must start the job before asking again, or it gets the same slot twice.
TrackRenderer::Slot* TrackRenderer::freeSlot()
{
    for (auto& slot : slots)
    {
        if (slot.job == nullptr)
        {
            slot.job = std::make_unique<RenderJob>();
            slot.job->addChangeListener (this);
        }

        if (slot.job->isBusy())
            continue;

        // A job that ended a moment ago may not have reported it yet: its record is
        // settled before the job takes another render.
        follow (slot);
        return &slot;
    }

    return nullptr;
}

// An empty key is refused because slots without a record have one too and would match. A slot
// whose job has ended but is not settled yet still holds its key, hence the check for a busy job.
TrackRenderer::Slot* TrackRenderer::slotRunning (const juce::String& key)
{
    for (auto& slot : slots)
        if (key.isNotEmpty() && slot.key == key && slot.job != nullptr && slot.job->isBusy())
            return &slot;

    return nullptr;
}

const TrackRenderer::Slot* TrackRenderer::slotRunning (const juce::String& key) const
{
    return const_cast<TrackRenderer*> (this)->slotRunning (key);
}

// Takes a snapshot of the file, pitch and prediction setting. Later changes to the track do not
// touch this render, and rendering it again uses the same values.
juce::String TrackRenderer::addRender (const juce::ValueTree& artistRecord)
{
    const auto& track = document.getContents();
    RenderRecord render;
    render.input = track.chosenFile.file;
    render.artistId = larkhelm::artistIdOf (artistRecord);
    render.artistName = artistRecord[ids::artistName].toString();
    render.pitch = track.pitch;
    render.autoPredict = track.autoPredict;
    render.started = juce::Time::getCurrentTime();
    return document.addRender (std::move (render));
}

juce::String TrackRenderer::start (const juce::ValueTree& artistRecord, const juce::String& token)
{
    const auto keys = startAll ({ artistRecord }, token);
    return keys.isEmpty() ? juce::String() : keys[0];
}

juce::StringArray TrackRenderer::startAll (const std::vector<juce::ValueTree>& artistRecords, const juce::String& token)
{
    // A group starts only when no job is busy and it fits the slots, so the loop below finds a
    // slot for each artist. A refusal adds no record.
    if (isBusy() || artistRecords.empty() || artistRecords.size() > slots.size())
        return {};

    // Every record first, so that the list shows the whole group before any job reports.
    juce::StringArray keys;

    for (const auto& record : artistRecords)
        keys.add (addRender (record));

    for (size_t i = 0; i < artistRecords.size(); ++i)
    {
        auto* slot = freeSlot();
        jassert (slot != nullptr);
        slot->namedAlerts = artistRecords.size() > 1;
        begin (*slot, keys[(int) i], artistRecords[i], token);
    }

    return keys;
}

bool TrackRenderer::renderAgain (const juce::String& key, const juce::ValueTree& artistRecord, const juce::String& token)
{
    // Taken before the checks because freeSlot() also settles a job that has just ended, which may
    // be the one that ran this very render.
    auto* slot = freeSlot();

    if (slot == nullptr || slotRunning (key) != nullptr || document.findRender (key) == nullptr)
        return false;

    // Clears what the previous run left, so that its job id, failure reason and result are not
    // taken for those of the new run. The input, artist and pitch stay.
    document.updateRender (key, [] (RenderRecord& r) {
        r.started = juce::Time::getCurrentTime();
        r.jobId = -1;
        r.inferHash = {};
        r.reason = {};
        r.result = juce::File();
    });
    // This slot's job has not started yet, so the count covers the other jobs only: alerts carry
    // the artist's name when another render is running.
    slot->namedAlerts = getNumBusy() > 0;
    begin (*slot, key, artistRecord, token);
    return true;
}

void TrackRenderer::begin (Slot& slot, const juce::String& key, const juce::ValueTree& artistRecord, const juce::String& token)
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

    auto& job = *slot.job;

    // The first job holds the settings for the others, which may have been made long after these
    // were set; copying at each start also passes on later changes.
    if (&job != &getFirstJob())
    {
        job.resultFolder = getFirstJob().resultFolder;
        job.retryDeadlineMs = getFirstJob().retryDeadlineMs;
    }

    // The fields were filled before this change because the pointer from findRender lasts only
    // until the next one. The key is set before the start, so that whatever the job reports can be
    // matched to its record.
    document.updateRender (key, [] (RenderRecord& r) { r.state = RenderState::uploading; });
    slot.key = slot.lastKey = key;
    job.start (fields, token);
}

// A render whose job is running here also has state rendering and a job id, so the running keys
// are left out; otherwise it would be fetched twice. The oldest waiting render comes first.
const RenderRecord* TrackRenderer::firstWaiting() const
{
    const auto running = getRunningKeys();

    for (const auto& render : document.getContents().renders)
        if (render.awaitsResult() && ! running.contains (render.key))
            return &render;

    return nullptr;
}

bool TrackRenderer::hasWaitingRender() const
{
    return firstWaiting() != nullptr;
}

void TrackRenderer::resumeWaiting (const juce::String& token)
{
    if (token.isEmpty())
        return;

    // Each pass resumes one render, which then counts as running, so firstWaiting() moves on to
    // the next. The loop ends when none waits or no slot is free; the rest wait for another call.
    while (const auto* render = firstWaiting())
    {
        auto* slot = freeSlot();

        if (slot == nullptr)
            return;

        slot->key = slot->lastKey = render->key;
        slot->namedAlerts = getNumBusy() > 0;
        slot->job->resume (render->jobId, render->inferHash, render->input, render->artistName, token);

        // A job that did not take the render would make firstWaiting() return the same one
        // forever. Clearing the key also keeps follow() from recording a failure, so the render
        // goes on waiting.
        if (! slot->job->isBusy())
        {
            slot->key = {};
            return;
        }
    }
}

bool TrackRenderer::cancel (const juce::String& key)
{
    auto* slot = slotRunning (key);

    if (slot == nullptr)
        return false;

    // Recorded now, not when the job's change message arrives: a view asked right after
    // sees the render cancelled.
    slot->job->cancel();
    follow (*slot);
    return true;
}

// Also reaches jobs that run without a record, which cancel() cannot find by key; follow() does
// nothing for those.
void TrackRenderer::cancelAll()
{
    for (auto& slot : slots)
    {
        if (slot.job != nullptr)
        {
            slot.job->cancel();
            follow (slot);
        }
    }
}

bool TrackRenderer::isBusy() const
{
    return getNumBusy() > 0;
}

// Counts jobs without a record as well, so this number can be higher than the number of running
// keys.
int TrackRenderer::getNumBusy() const
{
    return (int) std::count_if (slots.begin(), slots.end(), [] (const Slot& s) { return s.job != nullptr && s.job->isBusy(); });
}

juce::StringArray TrackRenderer::getRunningKeys() const
{
    juce::StringArray keys;

    for (const auto& slot : slots)
        if (slot.key.isNotEmpty() && slot.job != nullptr && slot.job->isBusy())
            keys.add (slot.key);

    return keys;
}

// First in the order of the slots, which need not be the order in which the renders started.
juce::String TrackRenderer::getRunningKey() const
{
    const auto keys = getRunningKeys();
    return keys.isEmpty() ? juce::String() : keys[0];
}

RenderProgress TrackRenderer::getProgress (const juce::String& key) const
{
    const auto* slot = slotRunning (key);
    return slot != nullptr ? progressOf (*slot->job) : RenderProgress {};
}

RenderProgress TrackRenderer::getCombinedProgress() const
{
    RenderProgress combined;
    float sum = 0.0f;
    int known = 0;

    for (const auto& slot : slots)
    {
        if (slot.job == nullptr || ! slot.job->isBusy())
            continue;

        const auto progress = progressOf (*slot.job);

        // The lowest phase among the busy jobs is the one shown, so the order of the enum's values
        // matters here. Finding a lower one drops the sum gathered so far, as fractions of
        // different phases cannot be averaged.
        if (combined.phase == RenderProgress::Phase::none || progress.phase < combined.phase)
        {
            combined.phase = progress.phase;
            sum = 0.0f;
            known = 0;
        }

        if (progress.phase == combined.phase && progress.fraction >= 0.0f)
        {
            sum += progress.fraction;
            ++known;
        }
    }

    // Only known fractions count: uploads at 0.2, 0.6 and -1 give 0.4. With none known the result
    // is -1, which shows the phase without a number.
    if (combined.phase == RenderProgress::Phase::uploading || combined.phase == RenderProgress::Phase::downloading)
        combined.fraction = known > 0 ? sum / (float) known : -1.0f;

    return combined;
}

// Null both when no job is busy and when more than one is. The slot keeps ownership of the job.
const RenderJob* TrackRenderer::getOnlyBusyJob() const
{
    const RenderJob* only = nullptr;

    for (const auto& slot : slots)
    {
        if (slot.job == nullptr || ! slot.job->isBusy())
            continue;

        if (only != nullptr)
            return nullptr;

        only = slot.job.get();
    }

    return only;
}

juce::StringArray TrackRenderer::takeAlerts()
{
    juce::StringArray alerts;

    for (auto& slot : slots)
    {
        if (slot.job == nullptr)
            continue;

        // Uses lastKey because follow() has cleared key by the time a job has ended. If the record
        // has been removed since, the alert is passed on without a name.
        const auto* render = slot.namedAlerts ? document.findRender (slot.lastKey) : nullptr;

        for (const auto& alert : slot.job->takeAlerts())
            alerts.add (render != nullptr ? namedAfter (alert, render->artistName) : alert);
    }

    return alerts;
}

juce::StringArray TrackRenderer::takeNotes()
{
    juce::StringArray notes;

    for (auto& slot : slots)
        if (slot.job != nullptr)
            notes.addArray (slot.job->takeNotes());

    return notes;
}

void TrackRenderer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    for (auto& slot : slots)
    {
        if (slot.job.get() != source)
            continue;

        // Any job's new result is the one to show, also one it fetched without a record.
        if (slot.job->getResultFile() != slot.seenResult)
            lastResult = slot.seenResult = slot.job->getResultFile();

        follow (slot);
    }

    // Also for a job that runs without a record: whoever shows the jobs repaints.
    sendChangeMessage();
}

// Brings the record up to date with its job. Safe to repeat: a record that already matches is left
// alone, and a settled slot has no key, so a change message arriving after a direct call does
// nothing more.
void TrackRenderer::follow (Slot& slot)
{
    if (slot.key.isEmpty())
        return;

    const auto key = slot.key;
    auto& job = *slot.job;

    switch (job.getStep())
    {
        // begin() has already recorded this state.
        case RenderJob::Step::uploading:
            return;

        case RenderJob::Step::rendering:
        {
            const auto* render = document.findRender (key);

            // Progress messages repeat the step: the document changes only when the record does.
            if (render != nullptr && render->state == RenderState::rendering
                && (job.getInferId() < 0 || render->jobId == job.getInferId()))
                return;

            return document.updateRender (key, [&job] (RenderRecord& r) {
                r.state = RenderState::rendering;
                if (job.getInferId() >= 0)
                {
                    r.jobId = job.getInferId();
                    r.inferHash = job.getInferHash();
                }
            });
        }

        case RenderJob::Step::downloading:
        {
            const auto* render = document.findRender (key);

            if (render != nullptr && render->state == RenderState::downloading)
                return;

            return document.updateRender (key, [] (RenderRecord& r) { r.state = RenderState::downloading; });
        }

        case RenderJob::Step::idle:
            break;
    }

    // Cleared before the update, which calls onChanged at once: anything that comes back here from
    // there finds the slot already settled.
    slot.key = {};

    // Direct calls get here before the job's message does. Noting the result as seen keeps that
    // later message from putting it back over a newer one.
    if (job.getResultFile() != slot.seenResult)
        lastResult = slot.seenResult = job.getResultFile();

    document.updateRender (key, [&job] (RenderRecord& r) {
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
            // An idle job without an ending counts as failed, so the record does not stay in a
            // running state that removeRender() would refuse.
            case RenderJob::Ending::none:
                r.state = RenderState::failed;
                r.reason = job.getLastFailure();
                break;
        }
    });
}
