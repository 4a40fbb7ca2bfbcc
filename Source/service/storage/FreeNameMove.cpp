#include "service/storage/FreeNameMove.h"

#include "service/storage/ResultFile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace larkhelm
{
namespace
{
/** 0 when moved, otherwise the errno of the step that failed. */
int moveOnce (NoReplaceMove way, const char* from, const char* to)
{
    switch (way)
    {
        case NoReplaceMove::renameNoReplace:
            return ::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : errno;

        case NoReplaceMove::hardLink:
            if (::link (from, to) != 0)
                return errno;

            // Under both names for a moment; the hidden one goes now.
            ::unlink (from);
            return 0;

        case NoReplaceMove::exclusivePlaceholder:
        {
            // The name is ours once the exclusive create succeeds: the rename then only
            // ever replaces the empty file made here.
            const auto fd = ::open (to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

            if (fd < 0)
                return errno;

            ::close (fd);

            if (::rename (from, to) == 0)
                return 0;

            const auto failure = errno;
            struct stat placeholder
            {};

            if (::lstat (to, &placeholder) == 0 && S_ISREG (placeholder.st_mode) && placeholder.st_size == 0)
                ::unlink (to);

            return failure;
        }
    }

    return EINVAL;
}

/** The file system cannot do it this way at all, as opposed to this name being taken. */
bool isRefusedWay (int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}
} // namespace

std::optional<juce::File> moveToFreeName (const juce::File& from, const juce::File& target, NoReplaceMove first)
{
    const auto source = from.getFullPathName();
    auto way = first;

    for (juce::int64 number = 1; number < 10000;)
    {
        const auto candidate = numberedResultFile (target, number);
        const auto error = moveOnce (way, source.toRawUTF8(), candidate.getFullPathName().toRawUTF8());

        if (error == 0)
            return candidate;

        if (error == EEXIST)
        {
            ++number;
            continue;
        }

        if (! isRefusedWay (error) || way == NoReplaceMove::exclusivePlaceholder)
            return std::nullopt;

        way = way == NoReplaceMove::renameNoReplace ? NoReplaceMove::hardLink : NoReplaceMove::exclusivePlaceholder;
    }

    return std::nullopt;
}
} // namespace larkhelm
