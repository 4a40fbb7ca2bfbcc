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

    return folder.getChildFile (resultFileName (input, artistName)).getNonexistentSibling();
}
