/*
 * Draws the editor's icons as vector paths, each in small coordinates of its own, and hands the
 * caller ownership of the finished drawable. The shapes differ, while makeIcon() applies stroke
 * and fill to all of them in the same way.
 */
#include "editor/EditorIcons.h"

#include "look/Palette.h"

namespace larkhelm::editorIcons
{
namespace
{
std::unique_ptr<juce::DrawablePath> makeIcon (const juce::Path& path, float thickness,
                                              juce::Colour stroke, juce::Colour fill)
{
    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath (path);
    icon->setStrokeThickness (thickness);
    icon->setStrokeFill (stroke);
    icon->setFill (fill);
    return icon;
}
} // namespace

// The outline fills 10 × 12 units, with a 4 × 4 step cut from the top right corner where the fold
// goes.
std::unique_ptr<juce::DrawablePath> createPageIcon()
{
    juce::Path page;
    page.startNewSubPath (0.0f, 0.0f);
    page.lineTo (6.0f, 0.0f);
    page.lineTo (6.0f, 4.0f);
    page.lineTo (10.0f, 4.0f);
    page.lineTo (10.0f, 12.0f);
    page.lineTo (0.0f, 12.0f);
    page.lineTo (0.0f, 0.0f);

    // The fold's diagonal, as a hairline sub-path of its own.
    page.addLineSegment ({ 6.0f, 0.0f, 10.0f, 4.0f }, 0.0005f);

    return makeIcon (page, 1.0f, juce::Colours::white, palette::clearColour);
}

std::unique_ptr<juce::DrawablePath> createFolderIcon()
{
    juce::Path folder;
    folder.startNewSubPath (0.0f, 3.0f);
    folder.lineTo (3.0f, 0.0f);
    folder.lineTo (8.0f, 0.0f);
    folder.lineTo (11.0f, 3.0f);
    folder.lineTo (20.0f, 3.0f);
    folder.lineTo (20.0f, 20.0f);
    folder.lineTo (0.0f, 20.0f);
    // Closing the path joins the last corner to the first, so the stroke has no open ends at (0,
    // 3).
    folder.closeSubPath();

    return makeIcon (folder, 1.5f, palette::labelLavender, palette::clearColour);
}

std::unique_ptr<juce::DrawablePath> createPlayIcon (bool disabledVariant)
{
    juce::Path triangle;
    triangle.addTriangle (0.0f, 0.0f, 0.0f, 40.0f, 35.0f, 20.0f);

    const auto purple = juce::Colours::purple;

    // Purple has a brightness of about 0.5, so the outline rises to about 1 here and to 0.75 in
    // the other variant, whose fill is also half transparent.
    if (disabledVariant)
        return makeIcon (triangle, 3.0f, purple.withMultipliedBrightness (2.0f), purple);

    return makeIcon (triangle, 3.0f, purple.withMultipliedBrightness (1.5f), purple.withMultipliedAlpha (0.5f));
}
} // namespace editorIcons
