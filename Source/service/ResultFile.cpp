#include "service/ResultFile.h"

#include <fcntl.h>
#include <unistd.h>

juce::File resultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("Larkhelm");
}

juce::String resultFileName (const juce::File& input, const juce::String& artistName)
{
    const auto name = input.getFileNameWithoutExtension() + " (" + artistName + ")";

    // The extension goes on after the clean-up, so that dots inside either name stay.
    return name.removeCharacters ("/\\:") + ".wav";
}

juce::File chooseResultTarget (const juce::File& input, const juce::String& artistName, const juce::File& folder)
{
    if (! folder.existsAsFile())
        folder.createDirectory();

    // Joined to the folder's own path, since getChildFile() takes a name that starts with
    // "~" for a home folder. Numbered as getNonexistentSibling() numbers, "(2)" and on
    // after the name, but always added: JUCE would count on from an artist's name made of
    // digits, as if it were an earlier number, and overflow at int's limit.
    const auto stem = resultFileName (input, artistName).dropLastCharacters (4);
    const auto inFolder = [&folder] (const juce::String& name)
    {
        return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + name);
    };

    auto target = inFolder (stem + ".wav");

    for (juce::int64 number = 2; target.exists(); ++number)
        target = inFolder (stem + "(" + juce::String (number) + ").wav");

    return target;
}

std::optional<juce::File> reserveResultTarget (const juce::File& input, const juce::String& artistName, const juce::File& folder)
{
    // Another job, or another program, may take the chosen name between the choice and the
    // creation: then choose again.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto target = chooseResultTarget (input, artistName, folder);
        const auto fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

        if (fd >= 0)
        {
            ::close (fd);
            return target;
        }

        if (errno != EEXIST)
            return std::nullopt;
    }

    return std::nullopt;
}
