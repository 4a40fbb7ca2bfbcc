#include "processor/ResultVoice.h"

#include "processor/PreviewReadAhead.h"

#include <cmath>

namespace
{
// How much of the file is kept in memory where it is expected to start: a switch is taken
// over by the audio thread within a block or two of being asked for, far inside this.
constexpr double headSeconds = 1.0;
constexpr int firstBlockTimeoutMs = 2000;
} // namespace

/** The resampler's input: the file's samples from a position, taken from the stretch in
    memory while the position is inside it and from the read-ahead reader after it.
*/
struct ResultVoice::Feed final : juce::AudioSource
{
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}

    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        auto done = 0;
        const auto channels = info.buffer->getNumChannels();

        while (done < info.numSamples)
        {
            const auto at = position + done;
            const auto left = info.numSamples - done;
            const auto destination = info.startSample + done;

            if (at >= length)
            {
                for (int c = 0; c < channels; ++c)
                    info.buffer->clear (c, destination, left);
                break;
            }

            if (at >= headStart && at < headStart + head.getNumSamples())
            {
                const auto n = (int) juce::jmin ((juce::int64) left, headStart + head.getNumSamples() - at);

                for (int c = 0; c < channels; ++c)
                    info.buffer->copyFrom (c, destination, head, juce::jmin (c, head.getNumChannels() - 1), (int) (at - headStart), n);

                done += n;
                continue;
            }

            // Stops where the stretch in memory begins, if it lies ahead.
            const auto untilHead = at < headStart ? headStart - at : (juce::int64) left;
            const auto n = (int) juce::jmin ((juce::int64) left, untilHead, length - at);
            reader->read (info.buffer, destination, n, at, true, true);
            done += n;
        }

        position += info.numSamples;
    }

    juce::BufferingAudioReader* reader = nullptr;
    juce::AudioBuffer<float> head;
    juce::int64 headStart = 0, length = 0, position = 0;
};

ResultVoice::ResultVoice (std::unique_ptr<juce::AudioFormatReader> fileReader, juce::TimeSliceThread& thread, double start)
    : feed (std::make_unique<Feed>())
{
    fileRate = fileReader->sampleRate;
    const auto length = fileReader->lengthInSamples;
    lengthSeconds = (double) length / fileRate;
    startSeconds = start;

    channels = (int) juce::jlimit (1u, 2u, fileReader->numChannels);
    const auto headStart = juce::jlimit ((juce::int64) 0, length, (juce::int64) std::llround (start * fileRate));
    const auto headLength = (int) juce::jmin (length - headStart, (juce::int64) std::ceil (headSeconds * fileRate));

    feed->head.setSize (channels, juce::jmax (0, headLength));
    feed->head.clear();
    fileReader->read (&feed->head, 0, headLength, headStart, true, true);
    feed->headStart = headStart;
    feed->length = length;
    feed->position = headStart;

    // The read-ahead goes on from the end of the stretch in memory; reading there once
    // with a time-out waits for its first block.
    const auto samples = larkhelm::previewReadAheadSamples (fileRate);
    reader = std::make_unique<juce::BufferingAudioReader> (fileReader.release(), thread, samples);

    if (headStart + headLength < length)
    {
        reader->setReadTimeout (firstBlockTimeoutMs);
        juce::AudioBuffer<float> first (channels, 1);
        reader->read (&first, 0, 1, headStart + headLength, true, true);
    }

    reader->setReadTimeout (0);
    feed->reader = reader.get();
    resampler = std::make_unique<juce::ResamplingAudioSource> (feed.get(), false, channels);
}

ResultVoice::~ResultVoice()
{
    // The resampler reads the feed, which reads the reader: they go in that order.
    resampler.reset();
    feed.reset();
    reader.reset();
}

void ResultVoice::prepare (double hostSampleRate, int maximumBlockSize)
{
    hostRate = hostSampleRate;
    resampler->setResamplingRatio (fileRate / hostSampleRate);
    resampler->prepareToPlay (juce::jmax (1, maximumBlockSize), hostSampleRate);
}

void ResultVoice::startAt (double seconds) noexcept
{
    startSeconds = seconds;
    feed->position = (juce::int64) std::llround (seconds * fileRate);
    playedHostSamples = 0;
}

void ResultVoice::render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, bool offline) noexcept
{
    reader->setReadTimeout (offline ? 10000 : 0);
    resampler->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, startSample, numSamples));

    // A mono file fills every channel of the bus.
    for (int c = channels; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, startSample, buffer, 0, startSample, numSamples);

    playedHostSamples.fetch_add (numSamples, std::memory_order_relaxed);
}

double ResultVoice::getPosition() const noexcept
{
    const auto rate = hostRate.load (std::memory_order_relaxed);
    const auto played = rate > 0.0 ? (double) playedHostSamples.load (std::memory_order_relaxed) / rate : 0.0;
    return startSeconds.load (std::memory_order_relaxed) + played;
}

bool ResultVoice::hasEnded() const noexcept
{
    return getPosition() >= lengthSeconds;
}
