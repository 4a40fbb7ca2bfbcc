#include "look/Palette.h"
#include "look/Snapshot.h"
#include "support/Pixels.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<juce::Drawable> parseWordmark()
{
    return juce::Drawable::createFromImageData (BinaryData::wordmark_svg, (size_t) BinaryData::wordmark_svgSize);
}

/** Draws the wordmark on a transparent canvas: covered pixels are the only opaque ones. */
juce::Image renderWordmark (juce::Rectangle<int> canvas, juce::Rectangle<float> box, juce::RectanglePlacement placement)
{
    juce::Image image (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true);
    juce::Graphics g (image);

    if (auto wordmark = parseWordmark())
        wordmark->drawWithin (g, box, placement, 1.0f);

    return image;
}

bool isInk (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha() > 0;
}

/** The bounds of the covered pixels: any with some opacity on the transparent canvas. */
juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    return larkhelm::test::inkBounds (image, image.getBounds(), juce::Colours::transparentBlack, 0);
}

/** Horizontal runs of columns holding ink, that is the separate shapes from left to right. */
juce::Array<juce::Range<int>> inkColumns (const juce::Image& image)
{
    juce::Array<juce::Range<int>> runs;
    int start = -1;

    for (int x = 0; x <= image.getWidth(); ++x)
    {
        bool ink = false;

        for (int y = 0; x < image.getWidth() && y < image.getHeight() && ! ink; ++y)
            ink = isInk (image, x, y);

        if (ink && start < 0)
            start = x;

        if (! ink && start >= 0)
        {
            runs.add ({ start, x });
            start = -1;
        }
    }

    return runs;
}
} // namespace

TEST (Wordmark, DocumentIsLetterPathsWithOneGradientPerShape)
{
    const auto xml = juce::parseXML (juce::String::fromUTF8 (BinaryData::wordmark_svg, BinaryData::wordmark_svgSize));
    ASSERT_NE (xml, nullptr);

    EXPECT_TRUE (xml->hasTagName ("svg"));
    EXPECT_EQ (xml->getStringAttribute ("width"), "427");
    EXPECT_EQ (xml->getStringAttribute ("height"), "75");
    EXPECT_EQ (xml->getStringAttribute ("viewBox"), "0 0 427 75");
    EXPECT_EQ (xml->getStringAttribute ("fill"), "none");

    juce::StringArray gradientIds, usedIds;
    int letterPaths = 0, bars = 0;

    for (auto* element : xml->getChildIterator())
    {
        EXPECT_FALSE (element->hasTagName ("text"));

        if (element->hasTagName ("path") || element->hasTagName ("rect"))
        {
            const auto fill = element->getStringAttribute ("fill");
            EXPECT_TRUE (fill.startsWith ("url(#")) << fill;
            usedIds.add (fill.fromFirstOccurrenceOf ("#", false, false).upToFirstOccurrenceOf (")", false, false));
            (element->hasTagName ("path") ? letterPaths : bars)++;

            if (element->hasTagName ("rect"))
            {
                EXPECT_GT (element->getDoubleAttribute ("rx"), 0.0);
            }
        }

        if (element->hasTagName ("defs"))
        {
            for (auto* gradient : element->getChildWithTagNameIterator ("linearGradient"))
            {
                gradientIds.add (gradient->getStringAttribute ("id"));
                juce::StringArray stops;

                for (auto* stop : gradient->getChildWithTagNameIterator ("stop"))
                    stops.add (stop->getStringAttribute ("offset") + " " + stop->getStringAttribute ("stop-color").toUpperCase());

                EXPECT_EQ (stops, juce::StringArray ({ "0 #EFD6F5", "0.833333 #BD35FD" }));
            }
        }
    }

    EXPECT_EQ (letterPaths, 8); // L a r k, h e l m
    EXPECT_GE (bars, 3);

    // Every shape its own gradient, and every gradient used by exactly one shape.
    auto distinctUsed = usedIds;
    distinctUsed.removeDuplicates (false);
    EXPECT_EQ (distinctUsed.size(), usedIds.size());
    gradientIds.sort (false);
    usedIds.sort (false);
    EXPECT_EQ (gradientIds, usedIds);
}

TEST (Wordmark, FillsItsOwnSizeExactly)
{
    const auto wordmark = parseWordmark();
    ASSERT_NE (wordmark, nullptr);
    const auto bounds = wordmark->getDrawableBounds();
    EXPECT_NEAR (bounds.getX(), 0.0f, 0.01f);
    EXPECT_NEAR (bounds.getY(), 0.0f, 0.01f);
    EXPECT_NEAR (bounds.getRight(), 427.0f, 0.01f);
    EXPECT_NEAR (bounds.getBottom(), 75.0f, 0.01f);

    // Drawn into its own size it is neither moved nor scaled: ink from edge to edge.
    const auto image = renderWordmark ({ 427, 75 }, { 0.0f, 0.0f, 427.0f, 75.0f }, juce::RectanglePlacement::centred);
    EXPECT_EQ (inkBounds (image), image.getBounds());
    larkhelm::test::writePng (image, "wordmark_own_size", palette::editorBackground);
}

TEST (Wordmark, ReadsAsLarkSymbolHelmInTheGradientColours)
{
    constexpr int scale = 4;
    const auto image = renderWordmark ({ 427 * scale, 75 * scale }, { 0.0f, 0.0f, 427.0f * scale, 75.0f * scale },
                                       juce::RectanglePlacement::stretchToFit);
    larkhelm::test::writePng (image, "wordmark_4x", palette::editorBackground);

    // L a r k, the bars of the symbol, h e l m: each a separate shape.
    const auto runs = inkColumns (image);
    const auto xml = juce::parseXML (juce::String::fromUTF8 (BinaryData::wordmark_svg, BinaryData::wordmark_svgSize));
    ASSERT_NE (xml, nullptr);
    const auto numBars = (int) std::distance (xml->getChildWithTagNameIterator ("rect").begin(),
                                              xml->getChildWithTagNameIterator ("rect").end());
    ASSERT_EQ (runs.size(), 8 + numBars);

    // The symbol sits in the middle, set apart from "Lark" before it and "helm" after it.
    const auto symbol = runs[4].getUnionWith (runs[3 + numBars]);
    EXPECT_NEAR (symbol.getStart() + symbol.getLength() / 2, image.getWidth() / 2, image.getWidth() / 20);
    const auto gapBefore = symbol.getStart() - runs[3].getEnd();
    const auto gapAfter = runs[4 + numBars].getStart() - symbol.getEnd();

    for (const auto letters : { 0, 4 + numBars })
        for (int i = letters; i < letters + 3; ++i)
        {
            EXPECT_GT (gapBefore, runs[i + 1].getStart() - runs[i].getEnd());
            EXPECT_GT (gapAfter, runs[i + 1].getStart() - runs[i].getEnd());
        }

    // Wholly covered pixels show the gradient alone: a colour between the two stops.
    const juce::Colour light (0xFFEFD6F5), deep (0xFFBD35FD);
    int insidePixels = 0;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (image.getPixelAt (x, y).getAlpha() < 255)
                continue;

            ++insidePixels;
            const auto c = image.getPixelAt (x, y);
            ASSERT_TRUE (c.getRed() <= light.getRed() + 1 && c.getRed() + 1 >= deep.getRed()
                         && c.getGreen() <= light.getGreen() + 1 && c.getGreen() + 1 >= deep.getGreen()
                         && c.getBlue() + 1 >= light.getBlue() && c.getBlue() <= deep.getBlue() + 1)
                << "at " << x << "," << y << ": " << c.toDisplayString (true);
        }
    }

    EXPECT_GT (insidePixels, 10000);

    // The tallest bar runs from the light stop at its top to the deep one at its bottom.
    const auto middleBar = runs[4 + numBars / 2];
    const auto barX = middleBar.getStart() + middleBar.getLength() / 2;
    int top = 0, bottom = image.getHeight() - 1;

    while (! isInk (image, barX, top))
        ++top;

    while (! isInk (image, barX, bottom))
        --bottom;

    EXPECT_GT (image.getPixelAt (barX, top + 4).getGreen(), image.getPixelAt (barX, bottom - 4).getGreen() + 80);
}

TEST (Wordmark, IsScaledDownIntoTheEditorsBoxAndCentred)
{
    // The editor draws it into (75, 10, 350, 90), never enlarged.
    const auto image = renderWordmark ({ 500, 110 }, { 75.0f, 10.0f, 350.0f, 90.0f }, juce::RectanglePlacement::onlyReduceInSize);
    larkhelm::test::writePng (image, "wordmark_in_editor_box", palette::editorBackground);

    // 427 x 75 scaled to the full width of 350 is 61.5 high, centred: y from 24.25 to 85.75.
    EXPECT_EQ (inkBounds (image), juce::Rectangle<int>::leftTopRightBottom (75, 24, 425, 86));
}
