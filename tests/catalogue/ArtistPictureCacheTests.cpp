#include "catalogue/ArtistPictureCache.h"
#include "catalogue/PictureFile.h"
#include "catalogue/PictureFixtures.h"
#include "support/SandboxHome.h"

#include <gtest/gtest.h>

using namespace larkhelm::test;

namespace
{
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;

    for (auto v : values)
    {
        const auto byte = (juce::uint8) v;
        block.append (&byte, 1);
    }

    return block;
}

juce::MemoryBlock encoded (juce::ImageFileFormat& format, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::MemoryOutputStream out;
    EXPECT_TRUE (format.writeImageToStream (image, out));
    return out.getMemoryBlock();
}

/** A JPEG whose frame header declares the size, after an APP1 segment and a fill byte,
    with no image data behind it.
*/
juce::MemoryBlock jpegHeader (int width, int height, int frameMarker = 0xC2)
{
    return bytes ({ 0xFF, 0xD8,                                           // start of image
                    0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0,     // APP1
                    0xFF, 0xFF, frameMarker, 0x00, 0x11, 8,               // fill byte, SOF, length, precision
                    height >> 8, height & 0xFF, width >> 8, width & 0xFF, // height, width
                    3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1 });             // components
}

/** A GIF whose first frame (after a graphic control extension) is larger than its
    logical screen, as JUCE would allocate it.
*/
juce::MemoryBlock gifHeader (int frameWidth, int frameHeight)
{
    return bytes ({ 'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0x80, 0, 0, // screen 10 x 10, 2 colours
                    0, 0, 0, 255, 255, 255,                                 // global palette
                    '!', 0xF9, 4, 1, 0, 0, 0, 0,                            // graphic control extension
                    ',', 0, 0, 0, 0, frameWidth & 0xFF, frameWidth >> 8, frameHeight & 0xFF, frameHeight >> 8, 0 });
}

std::optional<juce::Rectangle<int>> sizeIn (const juce::MemoryBlock& data)
{
    juce::MemoryInputStream in (data, false);
    return larkhelm::readPictureSize (in);
}

bool writeBytes (const juce::File& file, const juce::MemoryBlock& data)
{
    file.getParentDirectory().createDirectory();
    return file.replaceWithData (data.getData(), data.getSize());
}

/** Counts the timer messages the message thread delivers. */
struct MessageTicker final : juce::Timer
{
    MessageTicker() { startTimer (1); }
    ~MessageTicker() override { stopTimer(); }
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};
} // namespace

TEST (PictureFile, HeadersGiveTheSizeWithoutDecoding)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const auto pngFile = encoded (png, 300, 200);
    auto zeroWidth = pngFile;
    zeroWidth[16] = zeroWidth[17] = zeroWidth[18] = zeroWidth[19] = 0;

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
        std::optional<juce::Rectangle<int>> size;
    };

    const Case cases[] = {
        { "PNG", pngFile, juce::Rectangle<int> (300, 200) },
        { "JPEG", encoded (jpeg, 123, 45), juce::Rectangle<int> (123, 45) },
        { "JPEG declaring 10000 x 10000", jpegHeader (10000, 10000), juce::Rectangle<int> (10000, 10000) },
        { "baseline JPEG frame", jpegHeader (640, 480, 0xC0), juce::Rectangle<int> (640, 480) },
        { "GIF: its first frame, not its screen", gifHeader (5000, 40), juce::Rectangle<int> (5000, 40) },
        { "PNG cut short", juce::MemoryBlock (pngFile.getData(), 20), std::nullopt },
        { "PNG of zero width", zeroWidth, std::nullopt },
        { "JPEG cut before its frame header", juce::MemoryBlock (jpegHeader (10, 10).getData(), 14), std::nullopt },
        { "JPEG with image data before any frame header", bytes ({ 0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0xFF, 0xC0, 0, 17, 8, 0, 10, 0, 10 }), std::nullopt },
        { "GIF without a frame", bytes ({ 'G', 'I', 'F', '8', '7', 'a', 10, 0, 10, 0, 0, 0, 0, ';' }), std::nullopt },
        { "text", juce::MemoryBlock ("<html>not found</html>", 22), std::nullopt },
        { "nothing", {}, std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sizeIn (c.data), c.size) << c.what;
}

TEST (PictureFile, DecodesFittedAndRefusesHugeOrBrokenFiles)
{
    const auto folder = freshFolder ("decode-picture");

    const auto wide = folder.getChildFile ("wide.png");
    ASSERT_TRUE (writePicture (wide, 400, 200, juce::Colours::orange));
    const auto fitted = larkhelm::decodePicture (wide, 100, 100);
    EXPECT_EQ (fitted.image.getBounds(), juce::Rectangle<int> (100, 50));
    EXPECT_TRUE (fitted.reduced);
    const auto centre = fitted.image.getPixelAt (50, 25);
    EXPECT_NEAR (centre.getRed(), 0xFF, 2);
    EXPECT_NEAR (centre.getGreen(), 0xA5, 2);
    EXPECT_NEAR (centre.getBlue(), 0x00, 2);

    const auto small = larkhelm::decodePicture (wide, 1000, 1000);
    EXPECT_EQ (small.image.getBounds(), juce::Rectangle<int> (400, 200)); // never enlarged
    EXPECT_FALSE (small.reduced);

    // At the limit a picture is decoded; one pixel more and it is refused unread.
    const auto largest = folder.getChildFile ("largest.png");
    ASSERT_TRUE (writeHugePng (largest, larkhelm::maxPictureSide, 8));
    EXPECT_EQ (larkhelm::decodePicture (largest, 128, 128).image.getBounds(), juce::Rectangle<int> (128, 1));

    const auto tooWide = folder.getChildFile ("too-wide.png");
    ASSERT_TRUE (writeHugePng (tooWide, larkhelm::maxPictureSide + 1, 8));
    EXPECT_FALSE (larkhelm::decodePicture (tooWide, 128, 128).image.isValid());

    // A header is all that is read: the pixels behind this one are missing altogether.
    const auto hugeJpeg = folder.getChildFile ("huge.jpg");
    ASSERT_TRUE (writeBytes (hugeJpeg, jpegHeader (10000, 10000)));
    EXPECT_FALSE (larkhelm::decodePicture (hugeJpeg, 128, 128).image.isValid());

    const auto text = folder.getChildFile ("text.png");
    ASSERT_TRUE (text.replaceWithText ("<html>not found</html>"));
    EXPECT_FALSE (larkhelm::decodePicture (text, 128, 128).image.isValid());
    EXPECT_FALSE (larkhelm::decodePicture (folder.getChildFile ("missing.png"), 128, 128).image.isValid());
}

TEST (ArtistPictureCache, DecodesAFileOnceUntilItChanges)
{
    const auto folder = freshFolder ("picture-cache-changes");
    ArtistPictureCache cache;

    const auto settle = [&cache] {
        return runUntil ([&cache] { return ! cache.hasPendingDecodes(); }, 5000);
    };

    // Each step writes the file (or leaves it), asks for it a few times and says what it
    // should then show and how many decodes it has cost so far.
    struct Step
    {
        const char* what;
        std::function<bool (const juce::File&)> write;
        juce::uint32 colour; // 0 for no picture
        int decodes;
    };

    // Each write gets a modification time of its own: two writes within one tick of the
    // file system's clock could otherwise share one, and a rewrite of the same length
    // would look unchanged.
    auto modified = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    const auto restamp = [&modified] (const juce::File& f) {
        modified = modified + juce::RelativeTime::seconds (2);
        return f.setLastModificationTime (modified);
    };

    const auto picture = [&restamp] (juce::Colour c, int side) {
        return [c, side, &restamp] (const juce::File& f) { return writePicture (f, side, side, c) && restamp (f); };
    };
    const auto text = [&restamp] (const char* t) {
        return [t, &restamp] (const juce::File& f) { return f.replaceWithText (t) && restamp (f); };
    };
    const auto unchanged = [] (const juce::File&) { return true; };

    const Step steps[] = {
        { "undecodable", text ("<html>not found</html>"), 0, 1 },
        { "undecodable, unchanged", unchanged, 0, 1 },
        { "undecodable, rewritten with as many bytes", text ("<html>not there</html>"), 0, 2 },
        { "a picture now", picture (juce::Colours::red, 30), 0xFFFF0000, 3 },
        { "the picture, unchanged", unchanged, 0xFFFF0000, 3 },
        { "another picture", picture (juce::Colours::blue, 40), 0xFF0000FF, 4 },
        { "broken again", text ("GIF89a"), 0, 5 },
    };

    const auto file = folder.getChildFile ("artist.png");

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        ASSERT_TRUE (step.write (file));

        for (int i = 0; i < 3; ++i)
        {
            cache.find (file, 114, 50, nullptr);
            ASSERT_TRUE (settle());
        }

        const auto image = cache.find (file, 114, 50, nullptr);
        EXPECT_EQ (cache.getDecodeCount(), step.decodes);
        EXPECT_EQ (image.isValid(), step.colour != 0);

        if (image.isValid())
        {
            EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), step.colour);
        }
    }

    // A file that is gone shows nothing and costs nothing.
    ASSERT_TRUE (file.deleteFile());
    EXPECT_FALSE (cache.find (file, 114, 50, nullptr).isValid());
    EXPECT_FALSE (cache.hasPendingDecodes());
    EXPECT_EQ (cache.getDecodeCount(), 5);
}

TEST (ArtistPictureCache, KeepsACopyAtTheLargestSizeAskedFor)
{
    const auto file = freshFolder ("picture-cache-sizes").getChildFile ("square.png");
    ASSERT_TRUE (writePicture (file, 400, 400, juce::Colours::green));
    ArtistPictureCache cache;

    struct Step
    {
        int box;
        int shownSide; // the side of what find() returns right away
        int decodes;   // once every decode is in
    };

    // Smaller boxes are served from the copy there is; a larger one is decoded anew, and
    // until then the smaller copy is shown.
    const Step steps[] = { { 40, 0, 1 }, { 40, 40, 1 }, { 20, 40, 1 }, { 100, 40, 2 }, { 100, 100, 2 }, { 60, 100, 2 } };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.box);
        const auto shown = cache.find (file, step.box, step.box, nullptr);
        EXPECT_EQ (shown.getWidth(), step.shownSide);
        ASSERT_TRUE (runUntil ([&] { return ! cache.hasPendingDecodes(); }, 5000));
        EXPECT_EQ (cache.getDecodeCount(), step.decodes);
    }

    // A picture smaller than any box is never decoded again for a larger one.
    const auto small = file.getSiblingFile ("small.png");
    ASSERT_TRUE (writePicture (small, 30, 30, juce::Colours::green));
    cache.find (small, 40, 40, nullptr);
    ASSERT_TRUE (runUntil ([&] { return ! cache.hasPendingDecodes(); }, 5000));
    EXPECT_EQ (cache.find (small, 200, 200, nullptr).getWidth(), 30);
    EXPECT_FALSE (cache.hasPendingDecodes());
    EXPECT_EQ (cache.getDecodeCount(), 3);
}

TEST (ArtistPictureCache, HugePicturesNeitherBlockNorBalloon)
{
    const auto folder = freshFolder ("picture-cache-huge");
    ArtistPictureCache cache;
    MessageTicker ticker;

    // Refused from its header: nothing is kept for it, and it is not read again.
    const auto huge = folder.getChildFile ("huge.png");
    ASSERT_TRUE (writeHugePng (huge, 10000, 10000));
    EXPECT_FALSE (cache.find (huge, 114, 50, nullptr).isValid());
    ASSERT_TRUE (runUntil ([&] { return ! cache.hasPendingDecodes(); }, 5000));
    EXPECT_FALSE (cache.find (huge, 114, 50, nullptr).isValid());
    EXPECT_FALSE (cache.hasPendingDecodes());
    EXPECT_EQ (cache.getDecodeCount(), 1);

    // The largest picture that is decoded at all: the message thread goes on delivering
    // its messages meanwhile, and what is kept has the size it is drawn at.
    const auto largest = folder.getChildFile ("largest.png");
    ASSERT_TRUE (writeHugePng (largest, larkhelm::maxPictureSide, larkhelm::maxPictureSide));
    const auto ticksAtRequest = ticker.ticks;
    EXPECT_FALSE (cache.find (largest, 114, 50, nullptr).isValid());

    int ticksWhenReady = -1;
    ASSERT_TRUE (runUntil ([&] {
        const auto ticks = ticker.ticks;

        if (! cache.find (largest, 114, 50, nullptr).isValid())
            return false;

        ticksWhenReady = ticks;
        return true;
    },
                           30000));
    EXPECT_GT (ticksWhenReady, ticksAtRequest);

    const auto kept = cache.find (largest, 114, 50, nullptr);
    EXPECT_EQ (kept.getBounds(), juce::Rectangle<int> (50, 50));
    EXPECT_EQ (cache.getDecodeCount(), 2);
}
