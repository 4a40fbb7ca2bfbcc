#include "service/net/BodySink.h"

#include "service/net/CancelGate.h"
#include "service/net/CommitSteps.h"
#include "service/storage/FreeNameMove.h"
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

namespace
{
/** The folder's entries on the disk: without it a crash can lose a name just taken. */
bool flushFolder (const juce::File& folder)
{
    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd < 0)
        return false;

    const auto synced = ::fsync (fd) == 0;
    ::close (fd);
    return synced;
}
} // namespace

FileBody::Commit FileBody::commit (CancelGate* gate)
{
    const auto stopped = [gate] { return gate != nullptr && gate->isCancelled(); };
    const auto fail = [this] (Commit how) {
        abort();
        return how;
    };

    if (stopped())
        return fail (Commit::cancelled);

    if (finishBeforeCommit != nullptr && ! finishBeforeCommit (temporary))
        return fail (Commit::failed);

    if (stopped())
        return fail (Commit::cancelled);

    larkhelm::commitSteps::reached (larkhelm::commitSteps::Step::flush, temporary);

    if (! closeFile())
        return fail (Commit::failed);

    // The point of no return: a cancel from here on finds a whole file, which stays.
    if (gate != nullptr && ! gate->claimCommit())
        return fail (Commit::cancelled);

    larkhelm::commitSteps::reached (larkhelm::commitSteps::Step::name, temporary);

    if (! takeName())
    {
        // Whole and flushed: never removed. It stays hidden where it is.
        if (numberIfTaken)
        {
            keepsTemporary = true;
            return Commit::failed;
        }

        return fail (Commit::failed);
    }

    temporary = juce::File();
    larkhelm::commitSteps::reached (larkhelm::commitSteps::Step::folderFlush, savedAs);
    flushFolder (savedAs.getParentDirectory());
    return Commit::named;
}

bool FileBody::takeName()
{
    if (numberIfTaken)
    {
        // Never over a file that appeared meanwhile: another job's result, or the user's own.
        const auto taken = larkhelm::moveToFreeName (temporary, target);

        if (taken.has_value())
            savedAs = *taken;

        return taken.has_value();
    }

    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;

    savedAs = target;
    return true;
}

void FileBody::abort()
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;

    if (temporary != juce::File() && ! keepsTemporary)
    {
        temporary.deleteFile();
        temporary = juce::File();
    }
}
