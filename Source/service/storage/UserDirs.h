#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace larkhelm
{
/** The desktop folder that the text of a user-dirs.dirs file names, read as the shells
    that source it and xdg-user-dir read it: the last line XDG_DESKTOP_DIR="VALUE", where
    VALUE is "$HOME", "$HOME/..." (below home) or an absolute path, with the shell's
    escapes inside double quotes (\", \\, \$, \`) undone. Comment lines, other names and
    values of any other form (relative, unquoted, another variable) name nothing.
*/
std::optional<juce::File> desktopFromUserDirs (const juce::String& text, const juce::File& home);

/** The user's desktop folder by the xdg-user-dirs rules: the one that
    $XDG_CONFIG_HOME/user-dirs.dirs names (~/.config when that variable is unset or not
    absolute), else XDG_DESKTOP_DIR from the environment when it is absolute, else
    ~/Desktop. Whether it exists is not checked, and nothing is created.
*/
juce::File userDesktopFolder();
} // namespace larkhelm
