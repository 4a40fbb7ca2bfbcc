#include "service/ResultFile.h"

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

juce::File chooseResultTarget (const juce::File& input, const juce::String& artistName)
{
    auto folder = resultFolder();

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
