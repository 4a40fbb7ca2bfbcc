#pragma once

#include "processor/ResultVoice.h"

#include <array>
#include <atomic>
#include <optional>

/** Plays the track's results, one at a time, and switches between them in time: asked to
    play another result while one plays, it continues the new one at the position the old
    one has reached, crossfading the two for about 10 ms.

    The message thread makes each voice (file opened, first stretch read) and hands it to
    the audio thread through an atomic command; the audio thread takes it over at the start
    of its next block, so the new result is heard in that block, and gives back the voices
    it is done with, which the message thread frees. Nothing on the audio thread allocates,
    waits or touches the disk.
*/
class ResultPlayer final
{
public:
    ResultPlayer();
    ~ResultPlayer();

    /** The host's rate and largest block; called while the audio thread does not render. */
    void prepare (double hostSampleRate, int maximumBlockSize);

    /** Plays the file as the result named key: from its start when nothing plays, else
        from where the playing result is. False when the file cannot be read.
        Message thread.
    */
    bool play (const juce::String& key, std::unique_ptr<juce::AudioFormatReader>, juce::TimeSliceThread&);

    /** Stops at once. Message thread. */
    void stop();

    /** The key of the result that plays (or is about to), empty when none does. Message thread. */
    juce::String getPlayingKey() const;

    /** How far the playing result is, in seconds into its file. Message thread. */
    std::optional<double> getPosition() const;

    /** Audio thread: when a result plays, replaces the buffer with it and returns true. */
    bool render (juce::AudioBuffer<float>&, bool offline) noexcept;

    /** The samples a switch crossfades over at this host rate: about 10 ms. */
    static int crossfadeSamples (double hostSampleRate) noexcept;

private:
    enum SlotState
    {
        freeSlot, // no voice; the message thread's
        queued,   // made, handed over or about to be
        live,     // the audio thread's
        retired   // given back; the message thread frees it
    };

    struct Slot
    {
        std::unique_ptr<ResultVoice> voice;
        juce::String key;
        bool continues = false; // takes over from the playing result in time; else from its start
        std::atomic<int> state { freeSlot };
    };

    static constexpr int noCommand = -1;
    static constexpr int stopCommand = -2;

    void freeRetired();
    void reclaim (int command);
    void renderVoices (juce::AudioBuffer<float>&, int start, int numSamples, bool offline) noexcept;
    void retire (int& slot) noexcept;
    int findFreeSlot() const;
    const Slot* requested() const;

    // The current, the fading out, one queued and the retired ones not yet freed.
    std::array<Slot, 6> slots;
    std::atomic<int> command { noCommand };

    // The message thread's side, also taken by prepare, which hosts may call elsewhere.
    juce::CriticalSection slotsLock;
    int requestedSlot = -1; // the voice last asked for
    double hostRate = 0.0;
    int blockSize = 512;

    // The audio thread's.
    int current = -1, fading = -1;
    int fadeDone = 0, fadeLength = 1;
    juce::AudioBuffer<float> scratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResultPlayer)
};
