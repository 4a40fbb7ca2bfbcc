#include "processor/LarkhelmProcessor.h"

#include <algorithm>

#include "editor/LarkhelmProcessorEditor.h"
#include "editor/WindowResources.h"
#include "processor/StandaloneSettings.h"
#include "service/storage/SettingsStore.h"
#include "service/api/RenderJob.h"
#include "processor/PreviewReadAhead.h"
#include "catalogue/ServiceSession.h"
#include "catalogue/ArtistPictureCache.h"
#include "catalogue/SharedService.h"
#include "service/api/ArtistRecords.h"
#include "service/api/CatalogueIds.h"
#include "service/audiofile/AudioFileCheck.h"
#include "service/storage/TakeFile.h"
#include "service/track/TrackRenderer.h"
#include "service/track/TrackState.h"

namespace
{
constexpr int offlinePreviewWaitMs = 10000;
} // namespace

struct LarkhelmProcessor::SharedParts
{
    juce::SharedResourcePointer<SharedService> service;
    std::optional<juce::SharedResourcePointer<ArtistPictureCache>> pictures; // with the session: its thread runs for windows
};

LarkhelmProcessor::LarkhelmProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      windowPreparation (std::make_unique<WindowPreparation>())
{
    // The stand-alone app's play head counts samples but never plays.
    const auto standalone = wrapperType == wrapperType_Standalone;
    takeRecorder.setFollowsTransport (! standalone);
    takeRecorder.setStartsWithAFreshBlock (standalone);

    // The app's wrapper mutes the device input by default; a take needs it, and the
    // output stays silent in the app, so the mute is lifted while a take runs, before its
    // first block. A take that ends with no window open is the track's all the same.
    takeRecorder.onActiveChanged = [this] (bool active) {
        if (active)
        {
            inputMute.lift();
            return;
        }

        inputMute.restore();
        takeRecorderWentIdle();
    };

    // The app has no project to be saved with: its settings keep the track between runs.
    if (wrapperType == wrapperType_Standalone)
        document.onChanged = [this] { triggerAsyncUpdate(); };
}

LarkhelmProcessor::~LarkhelmProcessor()
{
    // End a take, cancel what runs, and wait for the take's writer, the transfer worker and
    // (when this is the process's last instance) the downloader to let go. Their reports
    // arrive on the message thread; a host that destroys the plug-in on a thread of its own
    // (as LV2 hosts may) waits for the message thread's lock, so that no callback of theirs
    // runs meanwhile. Only a store that was opened has anything to flush; creating one here
    // would make a host that merely scans plug-ins open the settings each time.
    const auto tearDown = [this] {
        cancelPendingUpdate();
        windowPreparation.reset();
        document.onChanged = nullptr;
        takeRecorder.shutdown();
        inputMute.restore(); // before the app's wrapper saves its settings on the way out
        renderer.reset();

        if (shared != nullptr)
        {
            if (listensToSession)
                shared->service->getSession().removeChangeListener (this);

            shared->service->saveSettingsIfOpen();
        }

        shared.reset();
    };

    const auto idle = renderer == nullptr && shared == nullptr && ! takeRecorder.isActive() && ! windowPreparation->wasStarted();

    if (juce::MessageManager::existsAndIsCurrentThread() || idle)
    {
        tearDown();
    }
    else
    {
        const juce::MessageManagerLock lock;
        tearDown();
    }
}

const juce::String LarkhelmProcessor::getName() const { return "Larkhelm"; }

void LarkhelmProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // An activated instance is likely to show its window soon.
    windowPreparation->start();
    takeRecorder.prepare (sampleRate, getTotalNumInputChannels(), maximumExpectedSamplesPerBlock);

    if (sampleRate <= 0.0)
        return;

    resultPlayer.prepare (sampleRate, maximumExpectedSamplesPerBlock);

    // Only a preview that could not be prepared at installation is touched here; an
    // installed one keeps the ratio it was given. The check is made under the lock that
    // togglePreview swaps the preview under, since a stop can come from the message
    // thread at any moment.
    const juce::ScopedLock sl (getCallbackLock());

    if (! previewAwaitsPrepare || previewSource == nullptr)
        return;

    preparePreview (*previewSource, previewFileSampleRate, sampleRate, maximumExpectedSamplesPerBlock);
    previewAwaitsPrepare = false;
}

void LarkhelmProcessor::releaseResources()
{
    // No blocks come until the host prepares the plug-in again: a take ends here rather
    // than showing a clock that stands still.
    takeRecorder.release();
}

void LarkhelmProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    // The take gets the input as it arrives, before anything below replaces it.
    takeRecorder.process (buffer, getPlayHead(), isNonRealtime());

    if (juce::JUCEApplicationBase::isStandaloneApp())
        buffer.clear();

    if (resultPlayer.render (buffer, isNonRealtime()))
        return;

    if (previewSource == nullptr)
        return;

    if (previewAwaitsPrepare)
    {
        buffer.clear();
        return;
    }

    // Live, what the read-ahead has not brought in yet plays as silence; an offline
    // render has no deadline and waits for the disk instead of losing the preview.
    previewReader->setReadTimeout (isNonRealtime() ? offlinePreviewWaitMs : 0);
    previewSource->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, buffer.getNumSamples()));
    previewPlayedSamples.fetch_add (buffer.getNumSamples(), std::memory_order_relaxed);
}

void LarkhelmProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    takeRecorder.process (buffer, getPlayHead(), isNonRealtime());
    juce::AudioProcessor::processBlockBypassed (buffer, midi);
}

double LarkhelmProcessor::getTailLengthSeconds() const { return 0.0; }
bool LarkhelmProcessor::acceptsMidi() const { return false; }
bool LarkhelmProcessor::producesMidi() const { return false; }
bool LarkhelmProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* LarkhelmProcessor::createEditor() { return new LarkhelmProcessorEditor (*this); }
bool LarkhelmProcessor::hasEditor() const { return true; }

int LarkhelmProcessor::getNumPrograms() { return 1; }
int LarkhelmProcessor::getCurrentProgram() { return 0; }
void LarkhelmProcessor::setCurrentProgram (int) {}
const juce::String LarkhelmProcessor::getProgramName (int) { return {}; }
void LarkhelmProcessor::changeProgramName (int, const juce::String&) {}

namespace
{
/** The track is the message thread's: a host that saves or restores on a thread of its
    own (LV2 hosts may) waits for the message thread's lock, as the teardown does.
*/
template <typename Work>
void onTheMessageThread (Work&& work)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || juce::MessageManager::existsAndIsCurrentThread())
    {
        work();
        return;
    }

    const juce::MessageManagerLock lock;
    work();
}
} // namespace

void LarkhelmProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    onTheMessageThread ([&] { destData = larkhelm::writeTrackState (document.getContents()); });
}

void LarkhelmProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Read before the lock is taken: a large or hostile block keeps no one waiting.
    const auto read = larkhelm::readTrackState (data, (size_t) juce::jmax (0, sizeInBytes));
    onTheMessageThread ([&] { restoreTrack (read); });
}

void LarkhelmProcessor::restoreTrack (const larkhelm::TrackStateRead& read)
{
    // An empty block (what earlier versions saved) and a damaged one leave the track as it is.
    if (read.outcome != larkhelm::TrackStateRead::Outcome::read)
        return;

    // A host that hands back a state it took earlier (an undo, say) while a render runs
    // keeps that render as it stands, also when the state is older than the render:
    // nothing the service is still making for the user is lost.
    std::vector<larkhelm::RenderRecord> running;

    if (renderer != nullptr)
        for (const auto& key : renderer->getRunningKeys())
            if (const auto* live = document.findRender (key))
                running.push_back (*live);

    document.restore (read.contents);

    // A project being opened: its windows are likely to be opened soon too.
    windowPreparation->start();

    for (const auto& live : running)
    {
        if (document.findRender (live.key) != nullptr)
            document.updateRender (live.key, [&live] (larkhelm::RenderRecord& r) { r = live; });
        else
            document.addRender (live);
    }

    // A render that was rendering when the project was saved is followed again, once the
    // service session has a token to ask with. Nothing else starts a job's machinery here.
    const auto& renders = document.getContents().renders;
    const auto follows = std::any_of (renders.begin(), renders.end(), [] (const auto& r) { return r.awaitsResult(); });

    if (follows && getRenderer().hasWaitingRender())
    {
        auto& service = getSession();
        service.windowOpened();
        resumeRenders();
    }
}

void LarkhelmProcessor::takeRecorderWentIdle()
{
    const auto& last = takeRecorder.getLastTake();

    if (last.has_value() && last->file != lastEndedTake)
    {
        lastEndedTake = last->file;
        takeEnded (*last);
    }
}

void LarkhelmProcessor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The session changed: a token may be there to follow a saved render with.
    resumeRenders();
}

void LarkhelmProcessor::takeEnded (const TakeRecorder::Take& take)
{
    if (take.ending == TakeRecorder::Ending::cancelled)
        return;

    const auto endsAt = TakeControls::formatElapsed (take.sampleRate > 0.0 ? (double) take.lengthInSamples / take.sampleRate : 0.0);

    // In the app it is the audio device that stops (its settings changed, it went away).
    const auto standalone = wrapperType == wrapperType_Standalone;

    // A take with no sample has no file left to choose.
    if (take.lengthInSamples == 0)
    {
        if (take.ending == TakeRecorder::Ending::hostStoppedPlugin)
            document.addAlert ({ "Recording", standalone ? "The audio device stopped before the take began: nothing was recorded"
                                                         : "The host stopped the plug-in before playback started: nothing was recorded" });

        return;
    }

    if (! take.written)
        return document.addAlert ({ "Cannot Record", "The take could not be written completely to the disk" });

    // Said last, so that the message ends with where the file is.
    const auto diskFull = take.ending == TakeRecorder::Ending::diskFull
                            ? "The disk is full: the take was stopped at " + larkhelm::takeTimeText ((double) take.lengthInSamples / take.sampleRate)
                                  + " and kept as " + take.file.getFullPathName()
                            : juce::String();

    const auto check = larkhelm::checkAudioFile (take.file);

    if (! check.isAccepted())
        return document.addAlert ({ check.title, diskFull.isNotEmpty() ? diskFull : check.message });

    document.addTake (take.file);
    document.chooseFile (take.file);

    juce::StringArray notes;

    if (take.ending == TakeRecorder::Ending::timeLimit)
        notes.add ("Recording stopped at 10 minutes, the longest take the service accepts.");

    if (take.ending == TakeRecorder::Ending::positionJumped)
        notes.add ("The host's position jumped: the take ends at " + endsAt);

    if (take.ending == TakeRecorder::Ending::hostStoppedPlugin)
        notes.add ((standalone ? "The audio device stopped: the take ends at " : "The host stopped the plug-in: the take ends at ") + endsAt);

    if (take.samplesLost > 0)
        notes.add ("The take lost " + juce::String (take.samplesLost)
                   + " samples because the disk could not keep up; they are silent in the file.");

    if (diskFull.isNotEmpty())
        notes.add (diskFull);

    if (! notes.isEmpty())
    {
        // The endings' own notes are one clause each, without a full stop of their own.
        juce::String message;

        for (const auto& note : notes)
            message = message.isEmpty() ? note : message + (message.endsWithChar ('.') ? " " : ". ") + note;

        document.addAlert ({ "Recording", message });
    }
}

void LarkhelmProcessor::resumeRenders()
{
    if (renderer == nullptr || shared == nullptr)
        return;

    auto& session = getSession();

    if (session.holdsToken())
        renderer->resumeWaiting (session.getToken());
}

void LarkhelmProcessor::handleAsyncUpdate()
{
    larkhelm::saveStandaloneState();
}

juce::ValueTree LarkhelmProcessor::findOfferedArtist (const juce::String& artistId)
{
    return larkhelm::findArtistById (getSession().getCatalogue().getChildWithName (ids::models), artistId);
}

bool LarkhelmProcessor::startRender()
{
    const auto& track = document.getContents();
    const auto record = findOfferedArtist (track.artistId);

    if (! record.isValid() || ! track.chosenFile.file.existsAsFile() || getRenderer().isBusy())
        return false;

    return getRenderer().start (record, getSession().getToken()).isNotEmpty();
}

bool LarkhelmProcessor::startRenders()
{
    const auto& track = document.getContents();

    if (track.markedArtistIds.empty())
        return startRender();

    // Marked artists the catalogue no longer offers are passed over; the rest go together.
    std::vector<juce::ValueTree> records;

    for (const auto& id : track.markedArtistIds)
        if (const auto record = findOfferedArtist (id); record.isValid())
            records.push_back (record);

    if (records.empty() || ! track.chosenFile.file.existsAsFile() || getRenderer().isBusy())
        return false;

    return ! getRenderer().startAll (records, getSession().getToken()).isEmpty();
}

bool LarkhelmProcessor::cancelRender (const juce::String& renderKey)
{
    return renderer != nullptr && renderer->cancel (renderKey);
}

RenderProgress LarkhelmProcessor::getRenderProgress (const juce::String& renderKey) const
{
    return renderer != nullptr ? renderer->getProgress (renderKey) : RenderProgress {};
}

bool LarkhelmProcessor::renderAgain (const juce::String& renderKey)
{
    const auto* render = document.findRender (renderKey);

    if (render == nullptr)
        return false;

    const auto record = findOfferedArtist (render->artistId);

    if (! record.isValid() || ! render->input.existsAsFile())
        return false;

    return getRenderer().renderAgain (renderKey, record, getSession().getToken());
}

bool LarkhelmProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

RenderJob& LarkhelmProcessor::getRenderJob()
{
    return getRenderer().getFirstJob();
}

TrackRenderer& LarkhelmProcessor::getRenderer()
{
    if (renderer == nullptr)
        renderer = std::make_unique<TrackRenderer> (document);

    return *renderer;
}

LarkhelmProcessor::SharedParts& LarkhelmProcessor::getShared()
{
    if (shared == nullptr)
        shared = std::make_unique<SharedParts>();

    return *shared;
}

ServiceSession& LarkhelmProcessor::getSession()
{
    auto& parts = getShared();

    if (! parts.pictures.has_value())
        parts.pictures.emplace();

    auto& session = parts.service->getSession();

    // A token that arrives may be what a saved render waits for.
    if (! listensToSession)
    {
        session.addChangeListener (this);
        listensToSession = true;
    }

    return session;
}

juce::PropertiesFile* LarkhelmProcessor::getSettings()
{
    return &getShared().service->getSettings();
}

void LarkhelmProcessor::preparePreview (juce::ResamplingAudioSource& source, double fileSampleRate,
                                        double hostSampleRate, int samplesPerBlock)
{
    source.setResamplingRatio (fileSampleRate / hostSampleRate);
    source.prepareToPlay (juce::jmax (1, samplesPerBlock), hostSampleRate);
}

bool LarkhelmProcessor::togglePreview (juce::File file)
{
    std::unique_ptr<juce::ResamplingAudioSource> replaced;

    if (previewSource != nullptr && file == previewFile)
    {
        {
            const juce::ScopedLock sl (getCallbackLock());
            replaced = std::move (previewSource);
            previewReader = nullptr;
            previewAwaitsPrepare = false;
        }

        previewFile = juce::File();
        return true;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->sampleRate <= 0.0)
        return false;

    // One thing plays at a time: a preview replaces a result.
    stopResultPlayback();

    // The audio thread plays from memory that the read-ahead thread fills, never from disk.
    const auto fileSampleRate = reader->sampleRate;
    auto readAhead = larkhelm::makeReadAheadReader (std::move (reader), getReadThread());
    auto* readAheadReader = readAhead.get();
    auto readerSource = std::make_unique<juce::AudioFormatReaderSource> (readAhead.release(), true);
    auto chain = std::make_unique<juce::ResamplingAudioSource> (readerSource.release(), true, 2);

    const auto hostSampleRate = getSampleRate();
    const auto awaitsPrepare = hostSampleRate <= 0.0;

    if (! awaitsPrepare)
        preparePreview (*chain, fileSampleRate, hostSampleRate, getBlockSize());

    {
        const juce::ScopedLock sl (getCallbackLock());
        replaced = std::exchange (previewSource, std::move (chain));
        previewReader = readAheadReader;
        previewPlayedSamples = 0;
        previewFileSampleRate = fileSampleRate;
        previewAwaitsPrepare = awaitsPrepare;
    }

    previewFile = file;
    return true;
}

PreviewReadThread& LarkhelmProcessor::getReadThread()
{
    if (previewReadThread == nullptr)
        previewReadThread = std::make_unique<juce::SharedResourcePointer<PreviewReadThread>>();

    return **previewReadThread;
}

void LarkhelmProcessor::stopPreview()
{
    if (previewSource == nullptr)
        return;

    std::unique_ptr<juce::ResamplingAudioSource> replaced;

    {
        const juce::ScopedLock sl (getCallbackLock());
        replaced = std::move (previewSource);
        previewReader = nullptr;
        previewAwaitsPrepare = false;
    }

    previewFile = juce::File();
}

bool LarkhelmProcessor::playResult (const juce::String& renderKey)
{
    const auto* render = document.findRender (renderKey);

    if (render == nullptr || render->state != larkhelm::RenderState::done || ! render->result.existsAsFile())
        return false;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (render->result));

    if (reader == nullptr || ! resultPlayer.play (renderKey, std::move (reader), getReadThread()))
        return false;

    // One thing plays at a time: a result replaces a preview.
    stopPreview();
    return true;
}

void LarkhelmProcessor::stopResultPlayback()
{
    resultPlayer.stop();
}

juce::String LarkhelmProcessor::getPlayingRenderKey() const
{
    return resultPlayer.getPlayingKey();
}

std::optional<double> LarkhelmProcessor::getResultPosition() const
{
    return resultPlayer.getPosition();
}

std::optional<double> LarkhelmProcessor::getPreviewPosition() const
{
    const auto rate = getSampleRate();

    if (previewFile == juce::File() || rate <= 0.0)
        return std::nullopt;

    // The resampler plays the file at its own speed, so host time is file time.
    return (double) previewPlayedSamples.load (std::memory_order_relaxed) / rate;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone)
        larkhelm::useOwnStandaloneSettings();

    return new LarkhelmProcessor();
}
