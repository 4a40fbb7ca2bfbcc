#include "processor/TakeRecorder.h"

#include "service/audiofile/BroadcastWaveTime.h"

#include <cmath>

namespace
{
// How often the writer empties the queue. The queue holds two seconds, so the disk may
// stall for that long before anything is lost.
constexpr int drainIntervalMs = 4;
constexpr double queueSeconds = 2.0;

/** Marks process() as running for as long as it lives. */
struct ProcessScope
{
    explicit ProcessScope (std::atomic<juce::uint32>& s) noexcept : sequence (s), entered (s.fetch_add (1)) {}
    ~ProcessScope() { sequence.fetch_add (1); }

    std::atomic<juce::uint32>& sequence;
    const juce::uint32 entered; // the count before this call
};
} // namespace

//==============================================================================
/** Empties the queue into the take's file until the take is over, then closes the file,
    gives it its time reference and reports the take to the message thread.
*/
class TakeRecorder::Writer final : public juce::Thread
{
public:
    Writer (TakeRecorder& r, std::unique_ptr<juce::AudioFormatWriter> w, juce::File f)
        : juce::Thread ("take-writer"), recorder (r), fileWriter (std::move (w)), file (std::move (f)),
          silence ((int) fileWriter->getNumChannels(), 4096)
    {
        silence.clear();
    }

    ~Writer() override { stopThread (10000); }

    void run() override
    {
        int finalState = 0;

        for (;;)
        {
            finalState = recorder.state.load();

            if (stateOf (finalState) == State::finishing)
                break;

            if (threadShouldExit())
            {
                // The owner goes away: the take ends as if stopped.
                if (! recorder.beginFinishing (Ending::stopPressed))
                    continue;

                finalState = recorder.state.load();
                break;
            }

            if (! recorder.writerHeld.load())
                drain();

            wait (drainIntervalMs);
        }

        waitForRunningBlock();
        drain (true);

        Take take;
        take.file = file;
        take.sampleRate = fileWriter->getSampleRate();
        take.numChannels = (int) fileWriter->getNumChannels();
        take.lengthInSamples = recorder.recordedSamples.load();
        take.samplesLost = recorder.fifo.getSamplesLost();
        take.timeReference = recorder.timeReference.load();
        take.ending = (Ending) (finalState - finishingBase);
        fileWriter.reset(); // writes the header's final sizes

        if (take.ending == Ending::cancelled)
            file.deleteFile();
        else
            take.written = written && (! recorder.followsTransport || larkhelm::writeBroadcastWaveTime (file, take.timeReference));

        juce::MessageManager::callAsync ([owner = reportTo, take] {
            if (auto* r = owner.get())
                r->finishTake (take);
        });
    }

    juce::WeakReference<TakeRecorder> reportTo; // made on the message thread

private:
    void drain (bool toEnd = false)
    {
        auto writeSamples = [this] (const juce::AudioBuffer<float>& buffer, int start, int count) {
            written = fileWriter->writeFromAudioSampleBuffer (buffer, start, count) && written;
            recorder.samplesWritten.fetch_add (count);
        };
        auto writeSilence = [this] (juce::int64 count) {
            for (juce::int64 done = 0; done < count;)
            {
                const auto n = (int) juce::jmin ((juce::int64) silence.getNumSamples(), count - done);
                written = fileWriter->writeFromAudioSampleBuffer (silence, 0, n) && written;
                done += n;
            }
            recorder.samplesWritten.fetch_add (count);
        };

        if (toEnd)
            recorder.fifo.drainToEnd (writeSamples, writeSilence);
        else
            recorder.fifo.drain (writeSamples, writeSilence);
    }

    /** A block that began before the take ended may still be queueing; any later block
        sees the take as ended and queues nothing.
    */
    void waitForRunningBlock() const
    {
        const auto seen = recorder.processSequence.load();

        if ((seen & 1) == 0)
            return;

        while (recorder.processSequence.load() == seen)
            juce::Thread::yield();
    }

    TakeRecorder& recorder;
    std::unique_ptr<juce::AudioFormatWriter> fileWriter;
    const juce::File file;
    juce::AudioBuffer<float> silence;
    bool written = true;
};

//==============================================================================
TakeRecorder::TakeRecorder() = default;

TakeRecorder::~TakeRecorder()
{
    // The writer's own stop ends the take and closes its file; its report then finds no one.
    writer.reset();
}

void TakeRecorder::prepare (double newSampleRate, int numInputChannels, int maximumBlockSize)
{
    release();

    sampleRate = newSampleRate;
    numChannels = numInputChannels;

    if (sampleRate > 0.0 && numChannels > 0)
        fifo.allocate (numChannels, juce::jmax (4 * maximumBlockSize, (int) std::ceil (queueSeconds * sampleRate)));
}

void TakeRecorder::release()
{
    if (writer == nullptr)
        return;

    // The writer closes the file and reports the take before it returns; the queue is
    // then free to be sized anew.
    beginFinishing (Ending::hostStoppedPlugin);
    writer->stopThread (10000);
}

bool TakeRecorder::arm (const juce::File& target)
{
    if (getState() != State::idle || sampleRate <= 0.0 || numChannels <= 0 || fifo.getNumChannels() != numChannels)
        return false;

    endWriter();

    auto stream = std::make_unique<juce::FileOutputStream> (target);

    if (! stream->openedOk() || ! stream->setPosition (0) || stream->truncate().failed())
        return false;

    // The time reference is not known before the first sample; the writer fills it in.
    // Without a transport to follow, the host's sample count places the take nowhere, so
    // the take carries none.
    const auto metadata = followsTransport ? juce::WavAudioFormat::createBWAVMetadata ("Larkhelm take", "Larkhelm", {}, juce::Time::getCurrentTime(), 0, {})
                                           : juce::StringPairArray();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> fileWriter (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 24, metadata, 0));

    if (fileWriter == nullptr)
        return false;

    stream.release(); // the writer owns it now

    fifo.reset();
    recordedSamples = 0;
    samplesWritten = 0;
    timeReference = 0;
    peakLevel = 0.0f;
    // One sample short of the limit, so that the take passes the service's length check.
    sampleLimit = (juce::int64) std::ceil (maxTakeSeconds * sampleRate) - 1;

    writer = std::make_unique<Writer> (*this, std::move (fileWriter), target);
    writer->reportTo = this;

    if (onActiveChanged != nullptr)
        onActiveChanged (true);

    // A block under way now may have been given its input before onActiveChanged had its
    // effect; the one after it was given its input after.
    firstFreshSequence = (processSequence.load() | 1u) + 1u;
    state = (int) State::armed;
    writer->startThread();

    sendChangeMessage();
    return true;
}

void TakeRecorder::stop()
{
    if (! beginFinishing (Ending::cancelled))
        beginFinishing (Ending::stopPressed);

    if (writer != nullptr)
        writer->notify();

    sendChangeMessage();
}

void TakeRecorder::shutdown()
{
    if (! beginFinishing (Ending::cancelled))
        beginFinishing (Ending::stopPressed);

    endWriter();
    masterReference.clear();
}

bool TakeRecorder::beginFinishing (Ending why) noexcept
{
    // Only an armed take can be cancelled; any other ending needs a take that records.
    auto expected = (int) (why == Ending::cancelled ? State::armed : State::recording);

    if (why == Ending::hostStoppedPlugin || why == Ending::stopPressed)
    {
        if (state.compare_exchange_strong (expected, finishingBase + (int) why))
            return true;

        expected = (int) State::armed;
        return state.compare_exchange_strong (expected, finishingBase + (int) (why == Ending::stopPressed ? Ending::cancelled : why));
    }

    return state.compare_exchange_strong (expected, finishingBase + (int) why);
}

void TakeRecorder::finishTake (Take take)
{
    endWriter();

    // A take that never got a sample (armed when the host stopped the plug-in) leaves no file.
    if (take.lengthInSamples == 0 && take.ending != Ending::cancelled)
        take.file.deleteFile();

    lastTake = std::move (take);
    state = (int) State::idle;

    if (onActiveChanged != nullptr)
        onActiveChanged (false);

    sendChangeMessage();
}

void TakeRecorder::endWriter()
{
    if (writer != nullptr)
    {
        writer->stopThread (10000);
        writer.reset();
    }
}

double TakeRecorder::getElapsedSeconds() const noexcept
{
    return sampleRate > 0.0 ? (double) recordedSamples.load() / sampleRate : 0.0;
}

void TakeRecorder::process (const juce::AudioBuffer<float>& block, juce::AudioPlayHead* playHead, bool nonRealtime) noexcept
{
    const ProcessScope scope (processSequence);

    auto current = state.load();

    if (current != (int) State::armed && current != (int) State::recording)
        return;

    const auto position = playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
    const auto plays = ! followsTransport || ! position.hasValue() || position->getIsPlaying();
    const auto time = followsTransport && position.hasValue() ? position->getTimeInSamples() : decltype (position->getTimeInSamples()) {};

    if (current == (int) State::armed)
    {
        if (! plays)
            return;

        if (startsWithAFreshBlock && (juce::int32) (scope.entered - firstFreshSequence.load()) < 0)
            return;

        timeReference = time.orFallback (0);

        if (! state.compare_exchange_strong (current, (int) State::recording))
            return;
    }
    else if (! plays)
    {
        beginFinishing (Ending::transportStopped);
        return;
    }
    else if (time.hasValue() && nextPosition.has_value() && *time != *nextPosition)
    {
        // The take's time reference places its samples as one stretch from its first; what
        // follows a jump belongs elsewhere on the timeline, so the take ends before it.
        beginFinishing (Ending::positionJumped);
        return;
    }

    const auto recorded = recordedSamples.load();
    const auto count = (int) juce::jmin ((juce::int64) block.getNumSamples(), sampleLimit.load() - recorded);

    if (count > 0 && block.getNumChannels() > 0)
    {
        // Offline, the host waits for this block whatever it takes, so waiting for the
        // writer costs no dropout and keeps every sample of the bounce.
        if (nonRealtime)
            while (fifo.getFreeSpace() < count && state.load() == (int) State::recording)
                juce::Thread::sleep (1);

        fifo.push (block, 0, count);
        recordedSamples = recorded + count;

        auto peak = peakLevel.load();
        for (int c = 0; c < juce::jmin (block.getNumChannels(), numChannels); ++c)
            peak = juce::jmax (peak, block.getMagnitude (c, 0, count));
        peakLevel = peak;
    }

    nextPosition = time.hasValue() ? std::optional<juce::int64> (*time + block.getNumSamples()) : std::nullopt;

    if (recorded + count >= sampleLimit.load())
        beginFinishing (Ending::timeLimit);
}
