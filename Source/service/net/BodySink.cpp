#include "service/net/BodySink.h"

#include "service/storage/ResultFile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

bool MemoryBody::write (const char* data, size_t length)
{
    block.append (data, length);
    return true;
}

bool MemoryBody::rewind()
{
    block.reset();
    return true;
}

//==============================================================================
FileBody::FileBody (juce::File targetFile, bool numberIfTakenToUse)
    : target (std::move (targetFile)), numberIfTaken (numberIfTakenToUse)
{
}

FileBody::~FileBody()
{
    abort();
}

bool FileBody::open()
{
    for (int attempt = 0; attempt < 10 && fd < 0; ++attempt)
    {
        // Hidden, and within the file system's 255 bytes whatever the target's name.
        const auto suffix = ".part-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
        temporary = target.getSiblingFile ("." + larkhelm::limitUtf8Bytes (target.getFileName(), 254 - suffix.getNumBytesAsUTF8()) + suffix);
        fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

        if (fd < 0 && errno != EEXIST)
            break;
    }

    if (fd < 0)
        temporary = juce::File();

    return fd >= 0;
}

bool FileBody::write (const char* data, size_t length)
{
    if (fd < 0)
        return false;

    for (size_t written = 0; written < length;)
    {
        const auto n = ::write (fd, data + written, length - written);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        written += (size_t) n;
    }

    return true;
}

bool FileBody::rewind()
{
    return fd >= 0 && ::ftruncate (fd, 0) == 0 && ::lseek (fd, 0, SEEK_SET) == 0;
}

bool FileBody::closeFile()
{
    if (fd < 0)
        return false;

    // On the disk before it carries the target's name: a crash never leaves a short file there.
    const auto synced = ::fdatasync (fd) == 0;
    const auto closed = ::close (fd) == 0;
    fd = -1;
    return synced && closed;
}

bool FileBody::commit()
{
    const auto moved = (finishBeforeCommit == nullptr || finishBeforeCommit (temporary))
                    && closeFile()
                    && (numberIfTaken ? moveIntoSeries()
                                      : ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0);

    if (! moved)
    {
        abort();
        return false;
    }

    if (! numberIfTaken)
        savedAs = target;

    temporary = juce::File();
    return true;
}

bool FileBody::moveIntoSeries()
{
    const auto from = temporary.getFullPathName();

    for (juce::int64 number = 1; number < 10000; ++number)
    {
        const auto candidate = larkhelm::numberedResultFile (target, number);
        const auto to = candidate.getFullPathName();

        // Never over a file that appeared meanwhile: another job's result, or the user's own.
        auto result = ::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE);

        if (result != 0 && (errno == EINVAL || errno == ENOSYS))
        {
            // A file system without that flag: a hard link fails the same way on a taken name.
            result = ::link (from.toRawUTF8(), to.toRawUTF8());

            if (result == 0)
                ::unlink (from.toRawUTF8());
        }

        if (result == 0)
        {
            savedAs = candidate;
            return true;
        }

        if (errno != EEXIST)
            return false;
    }

    return false;
}

void FileBody::abort()
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;

    if (temporary != juce::File())
        temporary.deleteFile();

    temporary = juce::File();
}
