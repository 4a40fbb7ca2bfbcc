/*
 * Covers the window with links to the service's web pages and text above each. resized() places
 * the links and paint() hangs the text on their positions, so the two stay together at other
 * sizes.
 */
#include "editor/LarkhelmProcessorEditor.h"
#include "look/Palette.h"
#include "service/net/ServiceConfig.h"

using Screen = LarkhelmProcessorEditor::InfoScreen;

namespace
{
void setUpLink (juce::Component& owner, juce::HyperlinkButton& link, const char* text, const char* page)
{
    owner.addAndMakeVisible (link);
    link.setButtonText (text);
    link.setURL (juce::URL (larkhelm::webBaseUrl() + page));
}
} // namespace

Screen::InfoScreen()
{
    setUpLink (*this, buyCreditsLink, "Buy Credits", "pricing");
    setUpLink (*this, faqLink, "FAQ", "faq");
    setUpLink (*this, privacyLink, "Privacy", "privacy-policy");
    setUpLink (*this, pricingLink, "Pricing", "pricing-policy");
}

Screen::~InfoScreen() = default;

void Screen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xEE000000));
    g.setColour (palette::textLavender);

    const auto line = [&] (const char* text, int top) {
        g.drawText (text, 0, top, getWidth(), 20, juce::Justification::centred, true);
    };

    line ("Top Up Your Credits Here", buyCreditsLink.getY() - 20);
    line ("All of our Featured Singers require a license for commercial use.", faqLink.getY() - 40);
    line ("To find out more or to buy a license", faqLink.getY() - 20);
    line ("Read our Privacy Policy", privacyLink.getY() - 20);
    line ("Read our Pricing Policy", pricingLink.getY() - 20);
}

void Screen::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    int i = 1;

    // The links divide the height into fifths: at 540 they start at y 108, 216, 324 and 432, each
    // 100 wide and centred. The gaps leave room for the two lines of text that paint() puts over
    // the FAQ link.
    for (auto* link : { &buyCreditsLink, &faqLink, &privacyLink, &pricingLink })
    {
        link->setBounds (w / 2 - 50, (i * h) / 5, 100, 20);
        ++i;
    }
}
