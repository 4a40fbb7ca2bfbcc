#include "processor/TakeRecorder.h"

#include "service/audiofile/WaveSizes.h"
#include "service/storage/TakeStream.h"
#include "service/threads/ThreadPresence.h"

#include <cmath>
#include <utility>
#include <vector>

namespace
{
// How often the writer empties the queue. The queue holds two seconds, so the disk may
// stall for that long before anything is lost.
constexpr int drainIntervalMs = 4;
constexpr double queueSeconds = 2.0;

// How often the file's header is made to tell the length written so far: a crash of the
// host loses at most this much of the take.
constexpr juce::uint32 headerIntervalMs = 500;

// The most one pass of the writer hands to the file, so that on a disk that can hardly
// keep up it still keeps the header true and sees the take's end.
constexpr double passSeconds = 0.25;

/** Marks process() as running for as long as it lives. */
struct ProcessScope
{
    explicit ProcessScope (std::atomic<juce::uint32>& s) noexcept : sequence (s) { sequence.fetch_add (1); }
    ~ProcessScope() { sequence.fetch_add (1); }

    std::atomic<juce::uint32>& sequence;
};
} // namespace

//==============================================================================
/** Empties the queue into the take's file until the take is over, then closes the file
    and reports the take to the message thread.

    The WAV writer is made with the take's first sample, once its time reference is
    known, so that the header it rewrites while the take runs already carries it: the
    file is valid, with its length, time reference and all, at every rewrite. The first
    write the disk refuses ends the take; the file keeps what the disk took.
*/
class TakeRecorder::Writer final : public juce::Thread
{
    // What the queue hands on goes to the file (declared first: run() uses their types).
    auto samplesSink()
    {
        return [this] (const juce::AudioBuffer<float>& buffer, int start, int count) { writeSamples (buffer, start, count); };
    }

    auto silenceSink()
    {
        return [this] (juce::int64 count) { writeSilence (count); };
    }

public:
    Writer (TakeRecorder& r, std::unique_ptr<larkhelm::TakeStream> s, juce::File f, juce::StringPairArray m)
        : juce::Thread ("take-writer"), recorder (r), sampleRate (r.sampleRate), numChannels (r.numChannels),
          pendingStream (std::move (s)), stream (*pendingStream), file (std::move (f)), metadata (std::move (m)),
          silence (numChannels, 4096), passSamples ((juce::int64) std::ceil (passSeconds * sampleRate))
    {
        silence.clear();
    }

    ~Writer() override { stopThread (10000); }

    void run() override
    {
        presence.arrived();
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

            auto moreQueued = false;

            if (! recorder.writerHeld.load() && finalState == (int) State::recording)
            {
                if (openWave())
                {
                    moreQueued = drain (passSamples);
                    keepHeaderTrue();
                }

                if (failed())
                    recorder.beginFinishing (failureEnding());
            }

            if (! moreQueued)
                wait (drainIntervalMs);
        }

        waitForRunningBlock();

        const auto ending = (Ending) (finalState - finishingBase);

        if (ending != Ending::cancelled && openWave() && ! failed())
            recorder.fifo.drainToEnd (samplesSink(), silenceSink());

        const auto take = ending == Ending::cancelled ? discardFile() : closeFile (ending);

        juce::MessageManager::callAsync ([owner = reportTo, take] {
            if (auto* r = owner.get())
                r->finishTake (take);
        });
    }

    juce::WeakReference<TakeRecorder> reportTo; // made on the message thread

private:
    bool failed() const noexcept { return refused || stream.hasFailed(); }
    Ending failureEnding() const noexcept { return stream.failedForLackOfSpace() ? Ending::diskFull : Ending::writeFailed; }

    /** Makes the WAV writer, with the time reference of the take's first sample. */
    bool openWave()
    {
        if (fileWriter != nullptr)
            return true;

        if (failed())
            return false;

        metadata.set (juce::WavAudioFormat::bwavTimeReference, juce::String (recorder.timeReference.load()));

        juce::WavAudioFormat wav;
        fileWriter.reset (wav.createWriterFor (pendingStream.get(), sampleRate, (unsigned int) numChannels, 24, metadata, 0));

        if (fileWriter == nullptr)
        {
            refused = true;
            return false;
        }

        pendingStream.release(); // the writer owns it now
        lastHeaderMs = juce::Time::getMillisecondCounter();
        return true;
    }

    bool drain (juce::int64 maxSamples)
    {
        return recorder.fifo.drain (samplesSink(), silenceSink(), maxSamples);
    }

    void writeSamples (const juce::AudioBuffer<float>& buffer, int start, int count)
    {
        // After a refusal the rest of the queue is let go: nothing more may go in behind it.
        if (failed())
            return;

        refused = ! fileWriter->writeFromAudioSampleBuffer (buffer, start, count);

        if (! failed())
            handedOn (count);
    }

    void writeSilence (juce::int64 count)
    {
        const auto at = samplesInFile;

        for (juce::int64 done = 0; done < count && ! failed();)
        {
            const auto n = (int) juce::jmin ((juce::int64) silence.getNumSamples(), count - done);
            refused = ! fileWriter->writeFromAudioSampleBuffer (silence, 0, n);

            if (! failed())
                handedOn (n);

            done += n;
        }

        if (samplesInFile > at)
            silences.emplace_back (at, samplesInFile - at);
    }

    void handedOn (int count)
    {
        samplesInFile += count;
        recorder.samplesWritten.fetch_add (count);
    }

    /** JUCE's WAV writer rewrites its header, with the sizes written so far, on flush(). */
    void keepHeaderTrue()
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now - lastHeaderMs < headerIntervalMs || failed())
            return;

        lastHeaderMs = now;
        refused = ! fileWriter->flush();
    }

    Take describeTake (Ending ending) const
    {
        Take take;
        take.file = file;
        take.sampleRate = sampleRate;
        take.numChannels = numChannels;
        take.lengthInSamples = recorder.recordedSamples.load();
        take.samplesLost = recorder.fifo.getSamplesLost();
        take.timeReference = recorder.timeReference.load();
        take.ending = ending;
        return take;
    }

    Take discardFile()
    {
        stream.close();
        fileWriter.reset();
        pendingStream.reset();
        file.deleteFile();
        return describeTake (Ending::cancelled);
    }

    Take closeFile (Ending ending)
    {
        if (! failed())
            refused = ! fileWriter->flush(); // the header's final sizes

        stream.close();
        const auto whole = ! failed();
        const auto refusal = failureEnding();
        fileWriter.reset(); // its own last header finds the stream closed; the stream goes with it
        pendingStream.reset();

        if (whole)
            return describeTake (ending);

        // A tail refused after the take had ended for another reason still says so.
        auto take = describeTake (refusal);
        const auto kept = larkhelm::fitWaveSizesToData (file);
        take.written = kept.has_value() && take.ending == Ending::diskFull;
        take.lengthInSamples = kept.value_or (0);
        take.samplesLost = 0;

        for (const auto& [at, length] : silences)
            take.samplesLost += juce::jlimit ((juce::int64) 0, length, take.lengthInSamples - at);

        return take;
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
    const double sampleRate;
    const int numChannels;
    std::unique_ptr<larkhelm::TakeStream> pendingStream; // until the WAV writer owns it
    larkhelm::TakeStream& stream;                        // lives as long as fileWriter or pendingStream
    std::unique_ptr<juce::AudioFormatWriter> fileWriter;
    const juce::File file;
    juce::StringPairArray metadata;
    juce::AudioBuffer<float> silence;
    const juce::int64 passSamples;

    bool refused = false;
    juce::uint32 lastHeaderMs = 0;
    juce::int64 samplesInFile = 0;
    std::vector<std::pair<juce::int64, juce::int64>> silences; // where lost samples lie in the file
    ThreadPresence presence;                                   // the destructor's stop ends with the thread's real end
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
    if (writer != nullptr)
    {
        beginFinishing (Ending::deviceRestarted);
        writer->stopThread (10000);
    }

    sampleRate = newSampleRate;
    numChannels = numInputChannels;

    if (sampleRate > 0.0 && numChannels > 0)
        fifo.allocate (numChannels, juce::jmax (4 * maximumBlockSize, (int) std::ceil (queueSeconds * sampleRate)));
}

bool TakeRecorder::arm (const juce::File& target)
{
    if (getState() != State::idle || sampleRate <= 0.0 || numChannels <= 0 || fifo.getNumChannels() != numChannels)
        return false;

    endWriter();

    auto stream = std::make_unique<larkhelm::TakeStream> (target);

    if (! stream->openedOk())
        return false;

    // The time reference is not known before the first sample; the writer adds it.
    auto metadata = juce::WavAudioFormat::createBWAVMetadata ("Larkhelm take", "Larkhelm", {}, juce::Time::getCurrentTime(), 0, {});

    fifo.reset();
    recordedSamples = 0;
    samplesWritten = 0;
    timeReference = 0;
    peakLevel = 0.0f;
    // One sample short of the limit, so that the take passes the service's length check.
    sampleLimit = (juce::int64) std::ceil (maxTakeSeconds * sampleRate) - 1;

    writer = std::make_unique<Writer> (*this, std::move (stream), target, std::move (metadata));
    writer->reportTo = this;
    state = (int) State::armed;
    writer->startThread();

    if (onActiveChanged != nullptr)
        onActiveChanged (true);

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

    if (why == Ending::deviceRestarted || why == Ending::stopPressed)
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

    if (current == (int) State::armed)
    {
        if (! plays)
            return;

        timeReference = position.hasValue() ? position->getTimeInSamples().orFallback (0) : 0;

        if (! state.compare_exchange_strong (current, (int) State::recording))
            return;
    }
    else if (! plays)
    {
        beginFinishing (Ending::transportStopped);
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

    if (recorded + count >= sampleLimit.load())
        beginFinishing (Ending::timeLimit);
}
