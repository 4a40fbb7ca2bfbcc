// Any input file name and artist name: the result's name never holds a separator, and
// the target chosen for it lies directly in the result folder, also when a file of that
// name is there already. The folder is the desktop of a sandbox home below /tmp.
#include "service/storage/ResultFile.h"
#include "support/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

namespace
{
void checkTarget (const juce::File& target, const juce::File& folder, const juce::String& detail)
{
    using larkhelm::fuzz::resolvedPath;

    if (target.getParentDirectory() != folder
        || ! larkhelm::fuzz::liesBelow (target, folder)
        || resolvedPath (target.getFullPathName()).upToLastOccurrenceOf ("/", false, false) != resolvedPath (folder.getFullPathName()))
        larkhelm::fuzz::fail ("the target lies directly in the result folder", detail + "  ->  " + target.getFullPathName());

    if (target.exists())
        larkhelm::fuzz::fail ("the target is never a file that exists", detail + "  ->  " + target.getFullPathName());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    larkhelm::fuzz::enterSandbox();

    // The targets below create files in the result folder: make sure it is the sandbox's.
    if (! larkhelm::resultFolder().isAChildOf (larkhelm::fuzz::sandboxRoot()))
    {
        std::fprintf (stderr, "the result folder %s is outside the sandbox\n", larkhelm::resultFolder().getFullPathName().toRawUTF8());
        std::abort();
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto [inputName, artistName] = larkhelm::fuzz::twoValueTexts (data, size);

    // The user's file: any name in some folder.
    const juce::File input ("/music/takes/" + inputName);
    const auto detail = "input \"" + input.getFullPathName() + "\", artist \"" + artistName + "\"";

    const auto name = larkhelm::resultFileName (input, artistName);

    if (name.containsAnyOf ("/\\:") || ! name.endsWith (".wav"))
        larkhelm::fuzz::fail ("the name holds no separator and ends in .wav", detail + "  ->  " + name);

    const auto folder = larkhelm::resultFolder();
    const auto target = larkhelm::chooseResultTarget (input, artistName);
    checkTarget (target, folder, detail);

    // A file already at the target: the next choice steps aside, still in the folder.
    if (target.create())
    {
        const auto next = larkhelm::chooseResultTarget (input, artistName);
        target.deleteFile();
        checkTarget (next, folder, detail);
    }

    return 0;
}
