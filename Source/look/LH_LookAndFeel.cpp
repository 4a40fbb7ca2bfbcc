/*
 * Gives the editor its fonts, tooltip placement and focus outline on top of JUCE's V4 look. The
 * typefaces are built from embedded data in a holder shared through a reference count, so several
 * look-and-feel objects use one pair. Tooltips start from JUCE's own placement and are then moved
 * off the component under the mouse.
 */
#include "look/LH_LookAndFeel.h"
#include "look/Palette.h"

#include "BinaryData.h"

#include <atomic>

namespace
{
std::atomic<int> typefacesCreated { 0 };
}

LH_LookAndFeel::Typefaces::Typefaces()
    : regular (juce::Typeface::createSystemTypefaceFor (BinaryData::InterRegular_ttf, (size_t) BinaryData::InterRegular_ttfSize)),
      bold (juce::Typeface::createSystemTypefaceFor (BinaryData::InterBold_ttf, (size_t) BinaryData::InterBold_ttfSize))
{
    // Counts constructions, not live holders: once the last shared pointer goes, the next one
    // builds the fonts again and the count rises.
    ++typefacesCreated;
}

LH_LookAndFeel::Typefaces::~Typefaces() = default;

int LH_LookAndFeel::Typefaces::getNumCreated() noexcept
{
    return typefacesCreated.load();
}

LH_LookAndFeel::LH_LookAndFeel()
{
    setColour (juce::ComboBox::outlineColourId, palette::clearColour);
    setDefaultSansSerifTypeface (typefaces->regular);
}

LH_LookAndFeel::~LH_LookAndFeel() = default;

juce::Typeface::Ptr LH_LookAndFeel::getTypefaceForFont (const juce::Font&)
{
    // The requested font is ignored, so a bold style resolved through here also comes out regular.
    return typefaces->regular;
}

int LH_LookAndFeel::getDefaultMenuBarHeight()
{
    return 5;
}

juce::Rectangle<int> LH_LookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea)
{
    const auto beside = juce::LookAndFeel_V4::getTooltipBounds (tipText, screenPos, parentArea);
    const auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();

    // The process's tips are desktop windows (the editor's tooltip window has no parent),
    // so the tip, the pointer and the parent area are all in screen space.
    if (under == nullptr || ! under->isShowing())
        return beside;

    return moveTipOff (beside, under->getScreenBounds(), parentArea);
}

// Tries below first, then above. With keepClear from y 100 to 120, a 20 high tip goes to 124 to
// 144; if the parent ends at 140, it goes to 76 to 96 instead.
juce::Rectangle<int> LH_LookAndFeel::moveTipOff (juce::Rectangle<int> tip, juce::Rectangle<int> keepClear, juce::Rectangle<int> parentArea)
{
    constexpr int gap = 4;

    if (! tip.intersects (keepClear))
        return tip;

    const auto below = tip.withY (keepClear.getBottom() + gap);

    if (below.getBottom() <= parentArea.getBottom())
        return below;

    return tip.withBottomY (keepClear.getY() - gap);
}

std::unique_ptr<juce::FocusOutline> LH_LookAndFeel::createFocusOutlineForComponent (juce::Component&)
{
    struct Outline final : juce::FocusOutline::OutlineWindowProperties
    {
        juce::Rectangle<int> getOutlineBounds (juce::Component& c) override
        {
            // Drawn in the control's parent: a control that fills it (a popup's row) gets
            // its outline just inside its edge instead of clipped away.
            const auto around = c.getScreenBounds().expanded (focusOutlineGap);
            const auto* parent = c.getParentComponent();
            return parent != nullptr ? around.getIntersection (parent->getScreenBounds()) : around;
        }

        void drawOutline (juce::Graphics& g, int width, int height) override
        {
            g.setColour (palette::textLavender);
            // A stroke is centred on its path, so insetting by half of 2.0 keeps it whole inside
            // the window. With the gap of 3, one pixel stays clear beside the control.
            g.drawRoundedRectangle (juce::Rectangle<int> (width, height).toFloat().reduced (focusOutlineThickness / 2.0f),
                                    4.0f, focusOutlineThickness);
        }
    };

    return std::make_unique<juce::FocusOutline> (std::make_unique<Outline>());
}
