#include <gtest/gtest.h>

#include "catalogue/AssetPaths.h"
#include "service/api/CatalogueIds.h"
#include "service/storage/SettingsStore.h"
#include "support/SandboxHome.h"

namespace
{
juce::ValueTree recordWith (const juce::Identifier& field, const juce::var& value)
{
    juce::ValueTree record (ids::object);
    record.setProperty (field, value, nullptr);
    return record;
}

/** The path below the folder, or "-" when there is none. */
juce::String relativeOrDash (const std::optional<juce::File>& file, const juce::File& folder)
{
    // The dash lets refusals share the expected column with real paths, so one string comparison
    // covers both outcomes.
    if (! file.has_value())
        return "-";

    // A file outside the folder would still yield a relative path, one with leading dots, so
    // containment is checked on its own. The folder itself does not count as its own child.
    EXPECT_TRUE (file->isAChildOf (folder)) << file->getFullPathName();
    return file->getRelativePathFrom (folder);
}
} // namespace

TEST (AssetPaths, CacheFolderIsTheUsersCacheFolder)
{
    const auto cache = larkhelm::test::sandboxHome().getChildFile (".cache/larkhelm");
    EXPECT_EQ (larkhelm::assetCacheFolder(), cache);
    EXPECT_TRUE (cache.isDirectory());
    // The temporary store lives until the whole expression ends, so the raw pointer stays valid
    // during the call.
    EXPECT_EQ (larkhelm::assetCacheFolder (larkhelm::createSettingsStore().get()), cache);
    EXPECT_NE (larkhelm::assetCacheFolder(), larkhelm::settingsFolder());

    // A settings store of its own, wherever its file lies, takes the cache along.
    const auto elsewhere = larkhelm::test::freshFolder ("elsewhere");
    juce::PropertiesFile settings (elsewhere.getChildFile ("Other.settings"), larkhelm::settingsStoreOptions());
    EXPECT_EQ (larkhelm::assetCacheFolder (&settings), elsewhere);
}

TEST (AssetPaths, ThumbnailPathFollowsThePathOfTheAddress)
{
    const auto cache = larkhelm::test::freshFolder ("cache");

    struct Case
    {
        // A var rather than a String, so that a row can hold a value that is no text, such as the
        // number 42.
        juce::var address;
        juce::String expected;
    };
    // Host, query and fragment are dropped: a/b/c.png?size=64&v=2 gives a/b/c.png. Escapes stay as
    // written, so a%20b.png keeps its percent sign. A dot or dot-dot segment refuses the whole
    // address instead of being resolved, while a name that merely starts with a dot, as in
    // img/.hidden.png, passes.
    const Case cases[] = {
        { "https://cdn.test/images/artist one.png", "images/artist one.png" },
        { "https://cdn.test/a/b/c.png?size=64&v=2", "a/b/c.png" },
        { "https://cdn.test/a/pic.png#frag", "a/pic.png" },
        { "https://cdn.test//lead.png", "lead.png" },
        { "https://cdn.test/~/pic.png", "~/pic.png" },
        { "https://cdn.test/./pic.png", "-" },
        { "https://cdn.test/img/.hidden.png", "img/.hidden.png" },
        { "https://cdn.test/a%20b.png", "a%20b.png" },
        { "https://cdn.test/a/../../../outside.png", "-" },
        { "https://cdn.test/..", "-" },
        { "https://cdn.test/a/..\\..\\outside.png", "-" },
        { "https://cdn.test/c:/pic.png", "-" },
        { "https://cdn.test/", "-" },
        { "https://cdn.test", "-" },
        { "https://cdn.test/.", "-" },
        { "https://cdn.test/Larkhelm.settings", "-" },
        { "https://cdn.test/.token", "-" },
        // No folder where the store's files or the clips belong, at any depth below it.
        { "https://cdn.test/.token/x.png", "-" },
        { "https://cdn.test/.config/larkhelm/token.key", "-" },
        { "https://cdn.test/Larkhelm.settings/x.png", "-" },
        { "https://cdn.test/clips/x.png", "-" },
        { "https://cdn.test/images/clips/x.png", "images/clips/x.png" },
        { "", "-" },
        { 42, "-" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address.toString());
        EXPECT_EQ (relativeOrDash (larkhelm::thumbnailFile (recordWith (ids::imageThumbnail, c.address), cache, larkhelm::protectedCacheNames()), cache), c.expected);
    }

    // An invalid tree has no properties, so it must act like a record without an address.
    EXPECT_FALSE (larkhelm::thumbnailFile (juce::ValueTree(), cache, larkhelm::protectedCacheNames()).has_value());
}

TEST (AssetPaths, ClipPathIsThePathOfTheAddressInClips)
{
    const auto cache = larkhelm::test::freshFolder ("cache");

    struct Case
    {
        juce::var address;
        juce::String expected;
    };
    // Slashes in a query or fragment must not count as path: a/b.wav?sig=1/2 still ends in b.wav.
    // An address ending in a slash names no file and is refused.
    const Case cases[] = {
        { "https://cdn.test/clips/Tenor preview.mp3", "clips/clips/Tenor preview.mp3" },
        { "https://cdn.test/a/b.wav?sig=1/2", "clips/a/b.wav" },
        { "https://cdn.test/a/b.wav#x/y", "clips/a/b.wav" },
        // One file name on two paths: two clips, two cache files.
        { "https://cdn.test/tenor/preview.wav", "clips/tenor/preview.wav" },
        { "https://cdn.test/alto/preview.wav", "clips/alto/preview.wav" },
        { "preview.mp3", "clips/preview.mp3" },
        { "https://cdn.test/a/~", "clips/a/~" },
        { "https://cdn.test/a/..", "-" },
        { "https://cdn.test/a/.", "-" },
        { "https://cdn.test/a\\..\\..\\outside.mp3", "-" },
        { "https://cdn.test/c:clip.mp3", "-" },
        { "https://cdn.test/a/", "-" },
        { "", "-" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address.toString());
        // Unlike thumbnails, clips take no list of protected names; the expected paths all start
        // with clips/.
        EXPECT_EQ (relativeOrDash (larkhelm::clipFile (recordWith (ids::audioPreviewUrl, c.address), cache), cache), c.expected);
    }
}

TEST (AssetPaths, LastSegmentAndRequestAddress)
{
    struct Case
    {
        juce::String address, segment, request;
    };
    // The path is escaped as raw text, so an existing %20 becomes %2520 and ë becomes its two
    // UTF-8 bytes, %C3%AB. From the question mark or hash on, the text stays untouched, even the
    // space in sig=x y.
    const Case cases[] = {
        { "https://cdn.test/images/artist one.png", "artist one.png", "https://cdn.test/images/artist%20one.png" },
        { "https://cdn.test/my dir/My Song (Tenor).wav", "My Song (Tenor).wav", "https://cdn.test/my%20dir/My%20Song%20(Tenor).wav" },
        { "https://cdn.test/a/already%20escaped.png", "already%20escaped.png", "https://cdn.test/a/already%2520escaped.png" },
        { juce::String::fromUTF8 ("https://cdn.test/a/Zoë & co.png"), juce::String::fromUTF8 ("Zoë & co.png"), "https://cdn.test/a/Zo%C3%AB%20%26%20co.png" },
        { "https://cdn.test/a b/c d.png?sig=x y&n=1#top", "c d.png", "https://cdn.test/a%20b/c%20d.png?sig=x y&n=1#top" },
        { "https://cdn.test/a/b.png#part/two", "b.png", "https://cdn.test/a/b.png#part/two" },
        { "plain name.png", "plain name.png", "plain%20name.png" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        EXPECT_EQ (larkhelm::lastSegment (c.address), c.segment);
        // Passing true includes the query parameters in the text, so losing them would fail the
        // comparison.
        EXPECT_EQ (larkhelm::assetRequestUrl (c.address).toString (true), c.request);
    }

    EXPECT_TRUE (larkhelm::assetRequestUrl ({}).isEmpty());
}
