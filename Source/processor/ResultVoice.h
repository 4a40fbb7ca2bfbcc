#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

/** One result file as the audio thread plays it: read ahead by the read-ahead thread,
    resampled to the host's rate, starting at a position in seconds.

    The stretch of file where it is expected to start playing is read into memory before
    it is handed over, so that a switch into the middle of a file is heard in the very
    block that takes it over; after that stretch the read-ahead reader takes over.
*/
class ResultVoice final
{
public:
    /** Reads the file from about startSeconds on; waits on the calling thread (at most a
        couple of seconds) for the stretch there and the first read-ahead block after it.
    */
    ResultVoice (std::unique_ptr<juce::AudioFormatReader>, juce::TimeSliceThread&, double startSeconds);
    ~ResultVoice();

    /** Sets the resampler up for the host; not while the audio thread renders it. */
    void prepare (double hostSampleRate, int maximumBlockSize);

    /** Where playing goes on from, in seconds: set by the audio thread when it takes the
        voice over, or while it does not render (a host that prepares again).
    */
    void startAt (double seconds) noexcept;

    /** Audio thread: replaces the channels of the buffer's range with the file's next
        samples (silence past its end). An offline render waits for the disk.
    */
    void render (juce::AudioBuffer<float>&, int startSample, int numSamples, bool offline) noexcept;

    /** Where it plays now, in seconds into the file. Any thread. */
    double getPosition() const noexcept;

    /** True once the play position has reached the file's end. Any thread. */
    bool hasEnded() const noexcept;

    double getLengthSeconds() const noexcept { return lengthSeconds; }

private:
    struct Feed;

    std::unique_ptr<juce::BufferingAudioReader> reader;
    std::unique_ptr<Feed> feed;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    double fileRate = 0.0, lengthSeconds = 0.0;
    int channels = 1;
    std::atomic<double> hostRate { 0.0 };
    std::atomic<double> startSeconds { 0.0 };
    std::atomic<juce::int64> playedHostSamples { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResultVoice)
};
