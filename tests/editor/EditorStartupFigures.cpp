// Figures, not assertions: how long a window takes from its construction to its first
// paint with the artists shown, on an instance that already holds its catalogue and a
// track of many renders.

#include <gtest/gtest.h>

#include "catalogue/AssetPaths.h"
#include "catalogue/ServiceSession.h"
#include "service/storage/SettingsStore.h"
#include "catalogue/CatalogueFetch.h"
#include "support/ScopedDevService.h"
#include "support/Pixels.h"
#include "support/SandboxHome.h"
#include "support/ScopedEditor.h"
#include "support/TestAudio.h"

#include <algorithm>

using namespace larkhelm::test;

namespace
{
// With both counts at 200, i % numArtists gives each artist exactly one render. At 250 renders,
// numbers 200 to 249 would go back to artists 0 to 49.
constexpr int numArtists = 200;
constexpr int numRenders = 200;

/** A track that has been rendered many times: a take, the first artist, and renders of
    which the newest one's result is on the disk.
*/
void fillTrack (larkhelm::TrackDocument& document)
{
    const auto folder = freshFolder ("figures-track");
    const auto take = folder.getChildFile ("Take 1.wav");
    writeSine (take, AudioFileKind::wav, 44100.0, 2.0, 220.0);
    document.chooseFile (take);
    // The id and name match record 0 of catalogueOfManyArtists(), so the dropdown can show "Artist
    // 0" as selected in every run.
    document.chooseArtist ("gpu-0", "Artist 0");

    for (int i = 0; i < numRenders; ++i)
    {
        larkhelm::RenderRecord render;
        render.input = take;
        render.artistId = "gpu-" + juce::String (i % numArtists);
        render.artistName = "Artist " + juce::String (i % numArtists);
        // Starts lie one minute apart in milliseconds: render 0 has the base time, render 199 is
        // 11,940,000 ms later. The last one added is therefore also the newest.
        render.started = juce::Time (1767225600000 + i * 60000);
        render.jobId = i;
        render.state = larkhelm::RenderState::done;
        // Just a path at this point; no file is written for it inside the loop.
        render.result = folder.getChildFile ("Take 1 (Artist " + juce::String (i) + ").wav");
        document.addRender (render);
    }

    // Gives the last render a real file, which the play button assertion in the test relies on. It
    // has to follow the loop, and back() needs at least one render.
    writeSine (document.getContents().renders.back().result, AudioFileKind::wav, 44100.0, 2.0, 330.0);
}
// An odd count gives median() a true middle value: index 7 of 15 sorted runs.
constexpr int numRuns = 15;

juce::String catalogueOfManyArtists()
{
    juce::Array<juce::var> models;

    for (int i = 0; i < numArtists; ++i)
    {
        // The raw pointer is handed to a juce::var further down, which takes a counted reference
        // and frees the object with the last one.
        auto* record = new juce::DynamicObject();
        record->setProperty ("artistName", "Artist " + juce::String (i));
        record->setProperty ("modelIdGPU", "gpu-" + juce::String (i));
        record->setProperty ("modelId", "model-" + juce::String (i));
        record->setProperty ("version", "1.0");
        record->setProperty ("imageThumbnail", "{base}/images/figures/artist " + juce::String (i) + ".png");
        record->setProperty ("audioPreviewUrl", "{base}/clips/figures-" + juce::String (i) + ".wav");
        record->setProperty ("bio", "A voice for the start-up figures, number " + juce::String (i) + ".");
        models.add (juce::var (record));
    }

    auto* answer = new juce::DynamicObject();
    answer->setProperty ("models", models);
    return juce::JSON::toString (juce::var (answer), true);
}

/** Puts every picture and clip of the catalogue where the downloader looks for them. */
void cacheAssets (const juce::ValueTree& modelList)
{
    // One picture is encoded once, and its bytes serve for all the thumbnails.
    juce::Image picture (juce::Image::ARGB, 64, 64, true);
    // The temporary Graphics ends with this statement, so the drawing is finished before the image
    // is encoded.
    juce::Graphics (picture).fillAll (juce::Colours::purple);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (picture, png);

    for (const auto& record : modelList)
    {
        // A record that yields no file is skipped rather than treated as an error.
        if (const auto thumbnail = larkhelm::thumbnailFile (record, larkhelm::assetCacheFolder(), larkhelm::protectedCacheNames()))
        {
            thumbnail->getParentDirectory().createDirectory();
            // The folder is created first because a file cannot be written into a missing one.
            // Results are ignored here; a picture that failed to be written would show up as an
            // "image" request in the test's final checks.
            thumbnail->replaceWithData (png.getData(), png.getDataSize());
        }

        if (const auto clip = larkhelm::clipFile (record, larkhelm::assetCacheFolder()))
        {
            clip->getParentDirectory().createDirectory();
            // Four characters of text, not a playable clip: the test checks that no clip is
            // requested and plays none.
            clip->replaceWithText ("RIFF");
        }
    }
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; with an
// even count this gives the upper of the two middle values.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

double millisecondsSince (juce::int64 start)
{
    return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1000.0;
}
} // namespace

// A first window loads the catalogue into the instance untimed, then each run closes the window
// and times a new one up to its snapshot.
TEST (EditorFigures, ConstructionToFirstPaintOnAnInstanceWithItsCatalogue)
{
    ScopedDevService service;
    service.setCatalogue (catalogueOfManyArtists());

    // A separate tree receives this fetch, so the asset files can be written before any editor
    // exists and its downloader starts looking for them.
    juce::ValueTree probe ("models");
    ASSERT_EQ (larkhelm::fetchCatalogueInto (probe, service.token()), larkhelm::CatalogueOutcome::accepted);
    ASSERT_EQ (probe.getChildWithName ("models").getNumChildren(), numArtists);
    cacheAssets (probe.getChildWithName ("models"));
    // Drops the probe's own request from the log; otherwise the final count of catalogue requests
    // would be 2, not 1.
    service.reset();

    ScopedEditor scoped (service.token());
    ASSERT_TRUE (runUntil ([&] { return ! scoped.editor().isCheckingToken(); }, 10000));
    // Waits for the downloader thread so that it does not compete with the timed runs.
    runUntil ([&] { return ! scoped.editor().session.getDownloader().isThreadRunning(); }, 10000);
    fillTrack (scoped.processor().getDocument());

    std::vector<double> construction, firstPaint, total;

    for (int run = 0; run < numRuns; ++run)
    {
        // Closing happens before the clock starts, so tearing down the previous window is not
        // counted.
        scoped.closeEditor();

        const auto start = juce::Time::getHighResolutionTicks();
        auto& e = scoped.reopen();
        construction.push_back (millisecondsSince (start));

        const auto paintStart = juce::Time::getHighResolutionTicks();
        const auto image = snapshotOf (e);
        firstPaint.push_back (millisecondsSince (paintStart));
        // Measured from the first start, not added up. The three medians are taken separately, so
        // the printed total need not equal the sum of the other two.
        total.push_back (millisecondsSince (start));

        // The artists were there for that paint: no request, nothing loading.
        ASSERT_TRUE (e.artistDropdown.isVisible());
        // These checks come after the last time is taken and cost the figures nothing. A failed
        // one ends the test, so no figures are printed for a window that was not ready.
        ASSERT_FALSE (e.artistDropdown.loading);
        ASSERT_FALSE (e.isCheckingToken());
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (e.catalogue.getChildWithName ("models").getNumChildren(), numArtists);
        ASSERT_TRUE (e.playButton.isVisible()) << "the track's newest result is shown";
        ASSERT_EQ (e.artistDropdown.getSelectedArtistName(), "Artist 0");
    }

    EXPECT_EQ (service.requestsTo ("catalogue").size(), 1) << "only the instance's first window asked";
    EXPECT_TRUE (service.requestsTo ("image").isEmpty()) << "a fully cached catalogue needs no transfers";
    EXPECT_TRUE (service.requestsTo ("clip").isEmpty());

    const auto constructionMs = median (construction);
    const auto paintMs = median (firstPaint);
    const auto totalMs = median (total);

    std::printf ("\n[figures] a window opening on an instance that holds %d cached artists and %d renders, median of %d runs:\n"
                 "[figures]   construction:                            %8.2f ms\n"
                 "[figures]   first paint:                             %8.2f ms\n"
                 "[figures]   construction to first paint with artists: %8.2f ms\n\n",
                 numArtists, numRenders, numRuns, constructionMs, paintMs, totalMs);

    RecordProperty ("constructionToFirstPaintMs", juce::String (totalMs, 2).toStdString());
}
