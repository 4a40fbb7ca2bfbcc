/*
 * Checks the palette, the look-and-feel and the placing of tips against fixed values and JUCE's
 * own look-and-feel. The typeface tests compare objects, glyph outlines and drawn labels with a
 * typeface built straight from the embedded data. Drawn labels depend on process-wide state, the
 * default look-and-feel and JUCE's typeface cache, so the drawing test sets it through
 * ScopedDefaultLookAndFeel, which resets both at the end.
 */
#include "look/LH_LookAndFeel.h"
#include "look/Palette.h"
#include "look/ScopedDefaultLookAndFeel.h"
#include "look/Snapshot.h"
#include "support/Pixels.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

using larkhelm::test::samePixels;
using larkhelm::test::ScopedDefaultLookAndFeel;

namespace
{
// Bypasses LH_LookAndFeel, so the tests have a reference that does not depend on the code they
// check.
juce::Typeface::Ptr embeddedInterRegular()
{
    return juce::Typeface::createSystemTypefaceFor (BinaryData::InterRegular_ttf, (size_t) BinaryData::InterRegular_ttfSize);
}

// The baseline starts at the origin, so equal text at equal height gives equal paths only if the
// glyph shapes match.
juce::Path outlineOf (const juce::String& text, const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    return path;
}

/** A label drawn with a fresh font, so that no typeface resolved earlier is reused.

    JUCE keeps laid-out text in a cache keyed by font, text and area, not by typeface;
    a drawing meant to differ from the others therefore uses a wider label. Its text
    still starts at the same place, and only the common area is returned.
*/
juce::Image drawLabel (const juce::FontOptions& options, int extraWidth = 0)
{
    juce::Label label ({}, "Larkhelm Ag 0123");
    label.setFont (juce::Font (options));
    label.setSize (260 + extraWidth, 40);
    // The snapshot area stays 260 x 40 whatever the extra width, which keeps the images comparable
    // pixel by pixel.
    return label.createComponentSnapshot ({ 0, 0, 260, 40 }, true, 1.0f);
}
} // namespace

TEST (Palette, HoldsTheNamedColours)
{
    const struct
    {
        const char* name;
        juce::Colour colour;
        juce::uint32 argb;
    } table[] = {
        { "basePurple", palette::basePurple, 0xFF16001F },
        { "editorBackground", palette::editorBackground, 0xFF280038 },
        { "panelBackground", palette::panelBackground, 0xFF1B0026 },
        { "textLavender", palette::textLavender, 0xFFF3D6FF },
        { "labelLavender", palette::labelLavender, 0xFFEBB8FF },
        { "faintLavender", palette::faintLavender, 0x26EBB8FF },
        { "accentMagenta", palette::accentMagenta, 0xFFE610EA },
        { "trackViolet", palette::trackViolet, 0x3FCE52FF },
        { "clearColour", palette::clearColour, 0x00000000 },
    };

    for (const auto& row : table)
        EXPECT_EQ (row.colour.getARGB(), row.argb) << row.name;
}

TEST (Palette, BackgroundShadesAreBasePurpleAtTheirBrightness)
{
    // Brightness scales the largest channel and keeps hue and saturation. For 0.22 blue becomes
    // 0.22 x 255, about 56 (0x38), and red 22 / 31 of that, about 40 (0x28), which is 0xFF280038.
    EXPECT_EQ (palette::basePurple.withBrightness (0.22f), palette::editorBackground);
    EXPECT_EQ (palette::basePurple.withBrightness (0.15f), palette::panelBackground);
    EXPECT_EQ (palette::clearColour, juce::Colour());
}

TEST (LookAndFeel, HandsOutInterRegularForEveryFont)
{
    auto* lf = new LH_LookAndFeel();
    const auto regular = lf->typefaces->regular;
    ASSERT_NE (regular, nullptr);

    const auto inter = embeddedInterRegular();
    EXPECT_EQ (regular->getName(), "Inter");
    EXPECT_EQ (regular->getStyle(), "Regular");
    EXPECT_EQ (regular->getName(), inter->getName());

    ASSERT_NE (lf->typefaces->bold, nullptr);
    EXPECT_EQ (lf->typefaces->bold->getName(), "Inter");
    EXPECT_EQ (lf->typefaces->bold->getStyle(), "Bold");

    // Covers the default font, bold and italic styles, other families, Inter itself in bold and a
    // family that does not exist.
    const juce::FontOptions asked[] = {
        juce::FontOptions(),
        juce::FontOptions (20.0f, juce::Font::bold),
        juce::FontOptions ("DejaVu Serif", 14.0f, juce::Font::plain),
        juce::FontOptions ("DejaVu Sans Mono", 11.0f, juce::Font::bold | juce::Font::italic),
        juce::FontOptions ("Inter", 30.0f, juce::Font::bold),
        juce::FontOptions ("No Such Family", 9.0f, juce::Font::plain),
    };

    // Compares pointers: each request must get the very same typeface object, even a bold one,
    // although a bold typeface is loaded too.
    for (const auto& options : asked)
        EXPECT_EQ (lf->getTypefaceForFont (juce::Font (options)), regular)
            << options.getName() << " " << options.getStyle();

    // Same glyph shapes as the embedded file, not a system font that happens to be called Inter.
    const auto fromLookAndFeel = outlineOf ("Larkhelm Ag", juce::Font (juce::FontOptions (regular).withHeight (40.0f)));
    const auto fromData = outlineOf ("Larkhelm Ag", juce::Font (juce::FontOptions (inter).withHeight (40.0f)));
    // Two empty paths would also be equal, so the outline must hold something for the next check
    // to mean anything.
    EXPECT_FALSE (fromLookAndFeel.isEmpty());
    EXPECT_TRUE (fromLookAndFeel == fromData);
}

TEST (LookAndFeel, TextAskingForBoldOrAnotherFamilyIsDrawnInInterRegular)
{
    const auto serifBold = juce::FontOptions ("DejaVu Serif", 24.0f, juce::Font::bold);
    const auto sansBold = juce::FontOptions (24.0f, juce::Font::bold);
    const auto interRegular = juce::FontOptions (embeddedInterRegular()).withHeight (24.0f);

    juce::Image serifWithoutUs;
    {
        // The inner scope ends before ours is installed, and its end clears the typeface cache, so
        // the serif found here cannot be reused below. The extra width of 1 keeps the laid-out
        // text from being reused as well.
        ScopedDefaultLookAndFeel plain (nullptr);
        serifWithoutUs = drawLabel (serifBold, 1);
    }

    ScopedDefaultLookAndFeel ours (new LH_LookAndFeel());
    const auto reference = drawLabel (interRegular);
    const auto serif = drawLabel (serifBold);
    const auto sans = drawLabel (sansBold);

    larkhelm::test::writePng (serifWithoutUs, "label_serif_bold_without_lookandfeel", palette::editorBackground);
    larkhelm::test::writePng (serif, "label_serif_bold_with_lookandfeel", palette::editorBackground);

    // The check can tell typefaces apart: without the look-and-feel the serif differs.
    EXPECT_FALSE (samePixels (serifWithoutUs, reference));
    EXPECT_TRUE (samePixels (serif, reference));
    EXPECT_TRUE (samePixels (sans, reference));
}

TEST (LookAndFeel, SecondInstanceSharesTheTypefaces)
{
    using Shared = juce::SharedResourcePointer<LH_LookAndFeel::Typefaces>;
    // The typefaces live as long as something holds them. If a look-and-feel from an earlier test
    // still does, creating another adds 0 to the count; when this test runs alone, the first
    // instance adds 1.
    const auto alreadyHeld = Shared::getSharedObjectWithoutCreating().has_value();
    const auto createdBefore = LH_LookAndFeel::Typefaces::getNumCreated();

    // Two editors opened one after the other each install a new default.
    auto* first = new LH_LookAndFeel();
    ScopedDefaultLookAndFeel firstInstalled (first);
    EXPECT_EQ (LH_LookAndFeel::Typefaces::getNumCreated(), createdBefore + (alreadyHeld ? 0 : 1));

    auto* second = new LH_LookAndFeel();
    // Replacing the default does not delete the first look-and-feel, so its typefaces can still be
    // compared below.
    juce::Desktop::getInstance().setDefaultLookAndFeel (second);

    EXPECT_EQ (LH_LookAndFeel::Typefaces::getNumCreated(), createdBefore + (alreadyHeld ? 0 : 1));
    EXPECT_EQ (&*first->typefaces, &*second->typefaces);
    EXPECT_EQ (first->typefaces->regular, second->typefaces->regular);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), second);
}

TEST (LookAndFeel, KeepsJuceDarkSchemeButHidesComboOutlineAndMenuBar)
{
    auto* lf = new LH_LookAndFeel();
    juce::LookAndFeel_V4 juceOwn;

    EXPECT_EQ (lf->getDefaultMenuBarHeight(), 5);
    EXPECT_EQ (lf->findColour (juce::ComboBox::outlineColourId), palette::clearColour);
    EXPECT_NE (juceOwn.findColour (juce::ComboBox::outlineColourId), palette::clearColour);

    for (const auto id : { (int) juce::ResizableWindow::backgroundColourId, (int) juce::TextButton::buttonColourId,
                           (int) juce::PopupMenu::backgroundColourId, (int) juce::ComboBox::backgroundColourId })
        EXPECT_EQ (lf->findColour (id), juceOwn.findColour (id)) << juce::String::toHexString (id);

    // A combo box with no outline colour of its own: the edge shows the box's fill.
    const auto edgeAndInside = [] (juce::LookAndFeel& look) {
        juce::ComboBox box;
        box.setLookAndFeel (&look);
        box.setSize (120, 30);
        const auto image = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);
        box.setLookAndFeel (nullptr);
        // Both points lie at half the height of 30: x = 0 is on the left edge, where an outline
        // would show, and x = 8 is inside the fill.
        return std::pair { image.getPixelAt (0, 15), image.getPixelAt (8, 15) };
    };

    const auto [ourEdge, ourInside] = edgeAndInside (*lf);
    EXPECT_EQ (ourEdge, ourInside);

    // JUCE's own look does draw an outline, which proves that the two sample points can tell the
    // difference.
    const auto [juceEdge, juceInside] = edgeAndInside (juceOwn);
    EXPECT_NE (juceEdge, juceInside);
}

TEST (LookAndFeel, ATipNeverLiesOverTheControlItDescribes)
{
    // A tip window over the control would take the click aimed at the control.
    const juce::Rectangle<int> screen (0, 0, 1280, 1024), button (446, 206, 28, 28);

    struct Case
    {
        const char* what;
        juce::Rectangle<int> tip, area, expected;
    };

    // The button covers x 446 to 474 and y 206 to 234. A tip at x 484 misses it and stays. One at
    // (460, 210) overlaps and moves to y 238, 4 below the button, keeping its x. In an area 250
    // high it would end at 258, so it goes above instead: 206 - 4 - 20 = 182.
    const Case cases[] = {
        { "clear of the control: left where JUCE put it", { 484, 216, 60, 20 }, screen, { 484, 216, 60, 20 } },
        { "over the control: moved below it", { 460, 210, 60, 20 }, screen, { 460, 238, 60, 20 } },
        { "no room below: moved above it", { 460, 210, 60, 20 }, { 0, 0, 1280, 250 }, { 460, 182, 60, 20 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto placed = LH_LookAndFeel::moveTipOff (c.tip, button, c.area);
        EXPECT_EQ (placed, c.expected);
        // Holds the rule itself, so a wrong expected value in the table cannot let an overlap
        // through.
        EXPECT_FALSE (placed.intersects (button));
    }
}
