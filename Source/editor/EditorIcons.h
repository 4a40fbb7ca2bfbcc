#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's vector icons, in icon units; their buttons fit them to their bounds. */
namespace larkhelm::editorIcons
{
/** A page with a folded corner, for dragging the result out. */
std::unique_ptr<juce::DrawablePath> createPageIcon();

/** A folder, for revealing the result folder. */
std::unique_ptr<juce::DrawablePath> createFolderIcon();

/** A play triangle; the bright variant, filled solid, stands for a disabled button
    (and for a pressed one in the artist rows). */
std::unique_ptr<juce::DrawablePath> createPlayIcon (bool disabledVariant);
} // namespace editorIcons
