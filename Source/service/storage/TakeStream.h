#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm
{
/** The output stream of a take being recorded: buffered writes to the file that stop for
    good at the first one the disk refuses, with the reason kept.

    JUCE's FileOutputStream takes a write that went in only in part for a success and
    drops the error of the flush before a seek. A WAV writer that seeks back to its
    header would then go on behind a hole and write sizes that claim audio the disk never
    took. This stream never writes again once anything failed, so what is on the disk is
    always a whole beginning of what was written.
*/
class TakeStream final : public juce::OutputStream
{
public:
    /** Opens the file for writing from its start, emptied. */
    explicit TakeStream (const juce::File&);

    /** Writes out what is buffered and closes the file. */
    ~TakeStream() override;

    bool openedOk() const noexcept { return fd >= 0; }

    /** The errno of the first write the disk refused, 0 while none was. */
    int getError() const noexcept { return error; }
    bool hasFailed() const noexcept { return error != 0; }

    /** Whether the refusal says the disk, the user's quota or the largest file allowed is
        full, rather than that the disk broke.
    */
    bool failedForLackOfSpace() const noexcept;

    /** Writes out what is buffered, puts the file's data on the disk and closes it.
        False when anything written to this stream is not in the file. Later writes are
        refused, without counting as failures.
    */
    bool close();

    //==============================================================================
    /** Writes out what is buffered; a refusal is kept in getError(). */
    void flush() override;

    /** Moves where the next byte goes, writing out what is buffered first. It moves
        whether or not that write is refused (see getError()), and after close().
    */
    bool setPosition (juce::int64) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void*, size_t) override;

private:
    bool writeOut (const char* data, size_t size, juce::int64 at);
    bool flushBuffer();
    bool usable() const noexcept { return fd >= 0 && error == 0; }

    int fd = -1;
    int error = 0;
    bool closed = false;
    juce::int64 position = 0; // where the next byte goes

    // Bytes for the file's range [position - buffered, position).
    static constexpr size_t bufferSize = 65536;
    juce::HeapBlock<char> buffer { bufferSize };
    size_t buffered = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TakeStream)
};
} // namespace larkhelm
