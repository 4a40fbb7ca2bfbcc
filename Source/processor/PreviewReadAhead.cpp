#include "processor/PreviewReadAhead.h"

#include <cmath>

PreviewReadThread::PreviewReadThread()
    : juce::TimeSliceThread ("preview-read-ahead")
{
    startThread (juce::Thread::Priority::high);
}

PreviewReadThread::~PreviewReadThread()
{
    stopThread (2000);
}

void PreviewReadThread::run()
{
    presence.arrived();
    juce::TimeSliceThread::run();
}

namespace larkhelm
{
namespace
{
constexpr double stallSeconds = 0.05;
constexpr double stallMargin = 4.0;
} // namespace

int previewReadAheadSamples (double fileSampleRate)
{
    return previewReadBlockSamples + (int) std::ceil (fileSampleRate * stallSeconds * stallMargin);
}

std::unique_ptr<juce::BufferingAudioReader> makeReadAheadReader (std::unique_ptr<juce::AudioFormatReader> fileReader,
                                                                 juce::TimeSliceThread& thread,
                                                                 int firstBlockTimeoutMs)
{
    const auto samples = previewReadAheadSamples (fileReader->sampleRate);
    auto reader = std::make_unique<juce::BufferingAudioReader> (fileReader.release(), thread, samples);

    // One sample read with a time-out waits for the first block; after that the audio
    // thread never waits (a time-out of 0 gives silence for what is not in yet).
    reader->setReadTimeout (firstBlockTimeoutMs);
    juce::AudioBuffer<float> first ((int) reader->numChannels, 1);
    reader->read (&first, 0, 1, 0, true, true);
    reader->setReadTimeout (0);

    return reader;
}
} // namespace larkhelm
