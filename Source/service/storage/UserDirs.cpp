#include "service/storage/UserDirs.h"

#include "service/storage/UserFolders.h"

namespace larkhelm
{
namespace
{
const juce::String desktopAssignment { "XDG_DESKTOP_DIR=" };

/** The text between the double quotes that open quoted, with the shell's escapes inside
    double quotes undone; nothing when the closing quote is missing.
*/
std::optional<juce::String> unquote (const juce::String& quoted)
{
    if (! quoted.startsWithChar ('"'))
        return std::nullopt;

    juce::String value;

    for (auto p = quoted.getCharPointer() + 1; ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c == '"')
            return value;

        // Inside double quotes a backslash escapes only these; before anything else it stays.
        const auto next = *(p + 1);

        if (c == '\\' && next != 0 && juce::String ("$`\"\\").containsChar (next))
        {
            ++p;
            value += *p;
            continue;
        }

        value += c;
    }

    return std::nullopt;
}

/** The folder a value names: "$HOME" and what follows it below home, or an absolute path. */
std::optional<juce::File> folderOf (const juce::String& value, const juce::File& home)
{
    if (value == "$HOME")
        return home;

    if (value.startsWith ("$HOME/"))
        return juce::File (home.getFullPathName() + value.substring (5));

    if (value.startsWithChar ('/'))
        return juce::File (value);

    return std::nullopt;
}
} // namespace

std::optional<juce::File> desktopFromUserDirs (const juce::String& text, const juce::File& home)
{
    std::optional<juce::File> desktop;

    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto assignment = line.trimStart();

        if (! assignment.startsWith (desktopAssignment))
            continue;

        // A later line replaces an earlier one, as when a shell sources the file.
        if (const auto value = unquote (assignment.substring (desktopAssignment.length())))
            if (const auto folder = folderOf (*value, home))
                desktop = folder;
    }

    return desktop;
}

juce::File userDesktopFolder()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto file = xdgConfigHome().getChildFile ("user-dirs.dirs");

    if (const auto named = desktopFromUserDirs (file.loadFileAsString(), home))
        return *named;

    // What xdg-user-dir answers when the file names none: the environment's value, which
    // a session may set, then ~/Desktop.
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("XDG_DESKTOP_DIR", {});

    if (fromEnvironment.startsWithChar ('/'))
        return juce::File (fromEnvironment);

    return home.getChildFile ("Desktop");
}
} // namespace larkhelm
