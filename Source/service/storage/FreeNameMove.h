#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace larkhelm
{
/** The ways a file can take a name without replacing a file that holds it already. */
enum class NoReplaceMove
{
    renameNoReplace,     ///< renameat2 with RENAME_NOREPLACE: one atomic step
    hardLink,            ///< link to the new name (fails on a taken one), then unlink the old
    exclusivePlaceholder ///< create the new name exclusively, then rename over that empty file
};

/** Moves from to the first free name of target's series (target, then the names
    numberedResultFile() gives), never over a file that exists, whoever made it. The ways
    are tried from first on, each next one only where the file system refuses the one
    before (no RENAME_NOREPLACE, no hard links), so a whole file always finds a name.
    Gives the name taken, or nothing when none could be taken: from then stays as it was.
*/
std::optional<juce::File> moveToFreeName (const juce::File& from, const juce::File& target,
                                          NoReplaceMove first = NoReplaceMove::renameNoReplace);
} // namespace larkhelm
