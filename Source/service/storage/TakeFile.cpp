/*
 * Builds names for takes from their start time and claims a free one on disk by creating an empty
 * file, which stays behind to hold the name for the caller.
 */
#include "service/storage/TakeFile.h"

#include "service/storage/ResultFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace larkhelm
{
juce::File takeFolder()
{
    return resultFolder().getChildFile ("Takes");
}

juce::String takeFileName (juce::Time startedAt)
{
    return "Take " + startedAt.formatted ("%Y-%m-%d %H-%M-%S") + ".wav";
}

juce::String takeTimeText (double seconds)
{
    // The fraction is cut, not rounded: 125.9 becomes 125, shown as "2:05". Minutes run on past
    // 59, so an hour reads "60:00".
    const auto whole = (int) seconds;
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

std::optional<juce::File> reserveTakeFile (juce::Time startedAt, const juce::File& folder)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
        return std::nullopt;

    const auto name = takeFileName (startedAt);

    for (int number = 1; number < 1000; ++number)
    {
        const auto candidate = number == 1 ? folder.getChildFile (name)
                                           : folder.getChildFile (name.dropLastCharacters (4) + " (" + juce::String (number) + ").wav");

        // O_EXCL: two takes started in the same second never share a file.
        const auto fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (fd >= 0)
        {
            ::close (fd);
            return candidate;
        }

        // Only a taken name moves on to the next number; another error, such as a denied write,
        // would just repeat.
        if (errno != EEXIST)
            return std::nullopt;
    }

    return std::nullopt;
}
} // namespace larkhelm
