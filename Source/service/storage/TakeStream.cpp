#include "service/storage/TakeStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace larkhelm
{
TakeStream::TakeStream (const juce::File& file)
    : fd (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
{
    if (fd < 0)
        error = errno;
}

TakeStream::~TakeStream()
{
    close();
}

bool TakeStream::failedForLackOfSpace() const noexcept
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

bool TakeStream::close()
{
    if (fd < 0)
        return ! hasFailed();

    if (flushBuffer() && ::fdatasync (fd) != 0 && errno != EINVAL)
        error = errno; // a network disk may say only now that it had no room

    if (::close (fd) != 0 && error == 0 && errno != EINTR)
        error = errno;

    fd = -1;
    closed = true;
    return ! hasFailed();
}

void TakeStream::flush()
{
    flushBuffer();
}

bool TakeStream::setPosition (juce::int64 newPosition)
{
    // Moves even when the buffer's write is refused: that is kept in getError(), and JUCE's
    // WAV writer would take a failed seek for a stream that cannot seek at all.
    if (usable())
        flushBuffer();

    buffered = 0;
    position = juce::jmax ((juce::int64) 0, newPosition);
    return newPosition >= 0;
}

bool TakeStream::write (const void* data, size_t size)
{
    if (! usable())
        return false;

    if (buffered + size > bufferSize && ! flushBuffer())
        return false;

    if (size >= bufferSize)
    {
        if (! writeOut (static_cast<const char*> (data), size, position))
            return false;
    }
    else
    {
        std::memcpy (buffer + buffered, data, size);
        buffered += size;
    }

    position += (juce::int64) size;
    return true;
}

bool TakeStream::flushBuffer()
{
    if (! usable())
        return false;

    const auto size = buffered;
    buffered = 0;
    return size == 0 || writeOut (buffer, size, position - (juce::int64) size);
}

bool TakeStream::writeOut (const char* data, size_t size, juce::int64 at)
{
    // A write may go in only in part (the disk filled up during it); the rest is tried
    // again, and then the disk says why it refuses.
    while (size > 0)
    {
        const auto done = ::pwrite (fd, data, size, (off_t) at);

        if (done < 0 && errno == EINTR)
            continue;

        if (done <= 0)
        {
            error = done < 0 ? errno : EIO;
            return false;
        }

        data += done;
        size -= (size_t) done;
        at += done;
    }

    return true;
}
} // namespace larkhelm
