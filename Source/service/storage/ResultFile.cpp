#include "service/storage/ResultFile.h"

#include "service/storage/UserDirs.h"

namespace larkhelm
{
bool resultsGoToDesktop()
{
    return userDesktopFolder().isDirectory();
}

juce::File resultFolder()
{
    const auto desktop = userDesktopFolder();
    const auto parent = desktop.isDirectory() ? desktop : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return parent.getChildFile ("Larkhelm");
}

juce::String describeResultFolder()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto folder = resultFolder();
    const auto shown = folder.isAChildOf (home) ? "~/" + folder.getRelativePathFrom (home) : folder.getFullPathName();

    return "Results go to " + shown + (resultsGoToDesktop() ? juce::String() : juce::String (" (there is no desktop folder)"));
}

namespace
{
// The longest result name before any numbering, ".wav" included; the rest of the file
// system's 255-byte limit is left for the "(2)", "(3)", ... that chooseResultTarget() adds.
constexpr size_t maxResultNameBytes = 200;
constexpr size_t maxFileNameBytes = 255;

/** Characters that must not reach a file name: path separators, control characters,
    and the bidirectional marks, embeddings, overrides and isolates that let a name show
    another extension than it has.
*/
bool isRefusedInName (juce::juce_wchar c)
{
    return c == '/' || c == '\\' || c == ':'
        || c < 0x20 || (c >= 0x7f && c <= 0x9f)
        || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069)
        || c == 0x200e || c == 0x200f || c == 0x061c;
}
} // namespace

juce::String limitUtf8Bytes (const juce::String& text, size_t maxBytes)
{
    if (text.getNumBytesAsUTF8() <= maxBytes)
        return text;

    auto start = text.getCharPointer();
    auto end = start;

    for (auto next = end; ! next.isEmpty(); end = next)
    {
        next.getAndAdvance();
        if ((size_t) (next.getAddress() - start.getAddress()) > maxBytes)
            break;
    }

    return juce::String (start, end);
}

juce::String resultFileName (const juce::File& input, const juce::String& artistName)
{
    const auto name = input.getFileNameWithoutExtension() + " (" + artistName + ")";

    juce::String kept;
    kept.preallocateBytes (name.getNumBytesAsUTF8());

    for (auto c : name)
        if (! isRefusedInName (c))
            kept += c;

    // The extension goes on after the clean-up, so that dots inside either name stay.
    const juce::String extension (".wav");
    return limitUtf8Bytes (kept, maxResultNameBytes - (size_t) extension.getNumBytesAsUTF8()) + extension;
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
    const auto inFolder = [&folder] (const juce::String& name) {
        return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + name);
    };

    auto target = inFolder (stem + ".wav");
    const auto first = target;

    for (juce::int64 number = 2; target.exists(); ++number)
        target = numberedResultFile (first, number);

    return target;
}

juce::File numberedResultFile (const juce::File& target, juce::int64 number)
{
    if (number <= 1)
        return target;

    const auto stem = target.getFileName().dropLastCharacters (4);
    const auto suffix = "(" + juce::String (number) + ").wav";
    return juce::File (target.getParentDirectory().getFullPathName() + juce::File::getSeparatorString()
                       + limitUtf8Bytes (stem, maxFileNameBytes - suffix.getNumBytesAsUTF8()) + suffix);
}

void removeStalePartials (const juce::File& folder, juce::RelativeTime maxAge, bool recursive)
{
    const auto oldest = juce::Time::getCurrentTime() - maxAge;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, recursive, ".*.part-*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
        if (entry.getModificationTime() < oldest && ! entry.getFile().isSymbolicLink())
            entry.getFile().deleteFile();
}

} // namespace larkhelm
