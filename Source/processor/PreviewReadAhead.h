#pragma once

#include "service/threads/ThreadPresence.h"

#include <juce_audio_formats/juce_audio_formats.h>

/** The thread that reads previews ahead of the audio thread; one per process, shared by
    every processor through a juce::SharedResourcePointer.
*/
class PreviewReadThread final : public juce::TimeSliceThread
{
public:
    PreviewReadThread();
    ~PreviewReadThread() override;

    void run() override;

private:
    ThreadPresence presence; // the destructor's stop ends with the thread's real end

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewReadThread)
};

namespace larkhelm
{
/** The samples juce::BufferingAudioReader reads from the file at a time (its private
    block size): at 48 kHz about 0.7 s of audio per read.
*/
constexpr int previewReadBlockSamples = 32768;

/** How much of a file is read ahead of the play position, in the file's samples: the
    block being played plus the next one. A read that stalls for 50 ms (four times that,
    for margin) takes far less than one block's playing time, so the next block is in
    before the audio thread gets there.
*/
int previewReadAheadSamples (double fileSampleRate);

/** Wraps the file's reader so that the disk is read on the read-ahead thread and the
    audio thread only copies what is already in memory; a block that is not in yet plays
    as silence instead of waiting. The first block is read before this returns, so a
    preview starts without a gap; it waits at most firstBlockTimeoutMs on the calling
    thread. An offline render, which must not lose a sample but may wait, sets a read
    time-out on the reader for its blocks.
*/
std::unique_ptr<juce::BufferingAudioReader> makeReadAheadReader (std::unique_ptr<juce::AudioFormatReader> fileReader,
                                                                 juce::TimeSliceThread& thread,
                                                                 int firstBlockTimeoutMs = 2000);
} // namespace larkhelm
