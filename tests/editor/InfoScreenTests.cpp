/*
 * Builds the info overlay without an editor and checks it from two sides: where its four links
 * lead, and where its links and texts lie and in which colours they are drawn. One table of links
 * feeds both tests. The first test sets the web base address through the environment before it
 * builds the screen; the second works on a snapshot whose pixels it counts.
 */
#include "editor/LarkhelmProcessorEditor.h"
#include "editor/UiProbe.h"
#include "look/LH_LookAndFeel.h"
#include "look/Palette.h"
#include "look/ScopedDefaultLookAndFeel.h"
#include "look/Snapshot.h"
#include "service/net/ServiceConfig.h"
#include "support/Pixels.h"

#include <gtest/gtest.h>

using namespace larkhelm::test;
using namespace larkhelm::test::ui;
using Screen = LarkhelmProcessorEditor::InfoScreen;

namespace
{
/** Points the web base address at another value for one test. */
struct ScopedWebBase
{
    // Members are initialised before the body runs, so the old value is read before setenv
    // replaces it.
    explicit ScopedWebBase (const juce::String& address)
        : previous (juce::SystemStats::getEnvironmentVariable ("LARKHELM_WEB_BASE_URL", {})),
          hadOne (std::getenv ("LARKHELM_WEB_BASE_URL") != nullptr)
    {
        ::setenv ("LARKHELM_WEB_BASE_URL", address.toRawUTF8(), 1);
    }

    ~ScopedWebBase()
    {
        // A variable that was unset is removed again; restoring it as an empty string would leave
        // it set for later tests.
        if (hadOne)
            ::setenv ("LARKHELM_WEB_BASE_URL", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("LARKHELM_WEB_BASE_URL");
    }

    juce::String previous;
    bool hadOne;
};

struct LinkCase
{
    // A pointer to member, so that the table needs no screen: each test applies it to its own with
    // .* at the point of use.
    juce::HyperlinkButton Screen::*link;
    const char* text;
    const char* page;
    // The link's y in a screen 540 high, where a fifth is 108: 108, 216, 324, 432.
    int top;
};

const LinkCase links[] = {
    { &Screen::buyCreditsLink, "Buy Credits", "pricing", 108 },
    { &Screen::faqLink, "FAQ", "faq", 216 },
    { &Screen::privacyLink, "Privacy", "privacy-policy", 324 },
    { &Screen::pricingLink, "Pricing", "pricing-policy", 432 },
};
} // namespace

TEST (InfoScreen, LinksLeadToTheServicePagesAndSayWhereInTheirTooltips)
{
    const ScopedWebBase base ("http://127.0.0.1:8765/site/");
    ASSERT_EQ (larkhelm::webBaseUrl(), "http://127.0.0.1:8765/site/");
    Screen screen;

    for (const auto& c : links)
    {
        auto& link = screen.*(c.link);
        const auto expected = juce::String ("http://127.0.0.1:8765/site/") + c.page;
        EXPECT_EQ (link.getButtonText(), c.text);
        EXPECT_EQ (link.getURL().toString (true), expected);
        EXPECT_EQ (link.getTooltip(), expected);
        EXPECT_EQ (link.getParentComponent(), &screen);
        EXPECT_TRUE (link.isVisible());
    }

    // Children in the order of the links.
    ASSERT_EQ (screen.getNumChildComponents(), 4);
    EXPECT_EQ (screen.getChildComponent (0), &screen.buyCreditsLink);
    EXPECT_EQ (screen.getChildComponent (3), &screen.pricingLink);
}

TEST (InfoScreen, LaysOutLinksAndTextsInFifths)
{
    // Declared before the screen, so that the look is still installed when the screen is
    // destroyed.
    ScopedDefaultLookAndFeel look (new LH_LookAndFeel());
    Screen screen;
    screen.setBounds (0, 0, 500, 540);

    for (const auto& c : links)
        EXPECT_EQ ((screen.*(c.link)).getBounds(), juce::Rectangle<int> (200, c.top, 100, 20)) << c.text;

    // Odd sizes divide with truncation.
    screen.setSize (333, 101);
    // Centred across: (333 - 100) / 2 = 116. Down: 101 / 5 = 20, and the second link stands at two
    // fifths, 40.
    EXPECT_EQ (screen.faqLink.getBounds(), juce::Rectangle<int> (116, 40, 100, 20));
    screen.setSize (500, 540);

    const auto image = screen.createComponentSnapshot (screen.getLocalBounds(), false, 1.0f);
    EXPECT_EQ (image.getPixelAt (3, 3).getARGB(), 0xEE000000u);

    // The five texts lie in full-width rows of 20 above their links; nothing else is lavender.
    const int textTops[] = { 88, 176, 196, 304, 412 };
    int inRows = 0;

    for (const auto top : textTops)
    {
        const auto count = pixelsNear (image, { 0, top, 500, 20 }, palette::textLavender, 40);
        EXPECT_GT (count, 20) << "row at " << top;
        inRows += count;
    }

    // The rows do not overlap, so equal sums mean that no lavender pixel lies outside them.
    EXPECT_EQ (pixelsNear (image, image.getBounds(), palette::textLavender, 40), inRows);

    // The long licence line is centred: its ink starts and ends about equally far from the sides.
    int left = -1, right = -1;

    for (int x = 0; x < 500; ++x)
    {
        if (pixelsNear (image, { x, 176, 1, 20 }, palette::textLavender, 40) > 0)
        {
            if (left < 0)
                left = x;

            right = x;
        }
    }

    EXPECT_GT (left, 0);
    // 499 is the last column, so 499 - right counts the empty columns on the right as left counts
    // those on the left.
    EXPECT_NEAR (left, 499 - right, 3);

    // For people: the overlay over an editor-like window, links included.
    juce::Component window;
    window.setSize (500, 540);
    window.addAndMakeVisible (screen);
    juce::Image picture (juce::Image::ARGB, 500, 540, true);
    {
        juce::Graphics g (picture);
        g.fillAll (palette::editorBackground);
        g.setColour (palette::accentMagenta);
        g.fillRect (20, 442, 460, 45);
        window.paintEntireComponent (g, true);
    }
    writePng (picture, "info_screen");
}
