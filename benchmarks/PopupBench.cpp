// Opening the artist popup with 200 rows, from the click on the chooser until the popup
// is painted into the window: once with every picture already in the picture cache,
// and once with every picture file changed since, so that the popup paints while the
// pictures are decoded in the background. Needs an X server (run it under xvfb-run);
// HOME and the XDG folders point at a fresh sandbox. Prints the time per opening.

#include <benchmark/benchmark.h>

#include "catalogue/ArtistPictureCache.h"
#include "catalogue/AssetPaths.h"
#include "service/storage/SettingsStore.h"
#include "service/api/CatalogueIds.h"
#include "editor/LarkhelmProcessorEditor.h"
#include "editor/UiProbe.h"
#include "processor/LarkhelmProcessor.h"
#include "support/SandboxHome.h"

#include <cstdio>

using namespace larkhelm::test;

namespace
{
constexpr int numArtists = 200;

/** A window like the editor's, with the chooser where the editor puts it and a catalogue
    of artists whose 256 x 256 pictures are in the asset cache.
*/
struct PopupRig
{
    PopupRig()
    {
        const auto cacheFolder = artistCacheFolder();
        juce::ValueTree list (ids::models);

        for (int i = 0; i < numArtists; ++i)
        {
            juce::ValueTree record ("object");
            record.setProperty (ids::artistName, "Artist " + juce::String (i), nullptr);
            record.setProperty (ids::imageThumbnail, "http://127.0.0.1:9/img/bench/" + juce::String (i) + ".png", nullptr);
            list.appendChild (record, nullptr);
            pictures.add (*larkhelm::thumbnailFile (record, cacheFolder, larkhelm::protectedCacheNames()));
            writePicture (pictures.getLast(), i);
        }

        catalogue.appendChild (list, nullptr);

        window.setSize (500, 540);
        window.addAndMakeVisible (dropdown);
        dropdown.setBounds (20, 110, 460, 45);
        window.setTopLeftPosition (30, 30);
        window.addToDesktop (0);
        window.setVisible (true);
        window.setWantsKeyboardFocus (true);
        window.grabKeyboardFocus();
        runUntil ([] { return juce::Process::isForegroundProcess(); }, 2000);
    }

    juce::File artistCacheFolder() { return larkhelm::assetCacheFolder (processor.getSettings()); }

    static void writePicture (const juce::File& file, int seed)
    {
        juce::Image image (juce::Image::ARGB, 256, 256, true);
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colour ((juce::uint32) (0xFF000000 | (juce::uint32) (seed * 40503))), 0.0f, 0.0f,
                                                 juce::Colours::white, 256.0f, 256.0f, true));
        g.fillEllipse (0.0f, 0.0f, 256.0f, 256.0f);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** Clicks the chooser and paints the window with the popup open; the popup. */
    juce::Component* openAndPaint()
    {
        // Painted synchronously; close() has let the X server take the previous paint,
        // without which the peer would skip this one.
        dropdown.mouseDown (ui::pressAt (dropdown, { 30.0f, 20.0f }));
        window.getPeer()->performAnyPendingRepaintsNow();
        return ui::findChild<juce::Component> (window, [] (juce::Component& c) { return c.getName() == "menu"; });
    }

    /** The rows that the popup shows on screen, and how many of them have their picture. */
    std::pair<int, int> shownRows (juce::Component& menu)
    {
        int shown = 0, withPicture = 0;

        for (auto* row : ui::findChildren<LarkhelmProcessorEditor::ArtistDropdown::ArtistMenuItem> (menu))
        {
            if (menu.getLocalBounds().intersects (menu.getLocalArea (row, row->getLocalBounds())))
            {
                ++shown;
                withPicture += row->thumbnail.isValid() ? 1 : 0;
            }
        }

        return { shown, withPicture };
    }

    /** Closes the popup and lets the window finish painting, outside the timed part. */
    void close()
    {
        ui::dismissModalWindows();
        runUntil ([this] { return dropdown.popupArea.getParentComponent() == nullptr; }, 2000);
        window.getPeer()->performAnyPendingRepaintsNow();
        pumpMessages (50);
    }

    void waitForPictures()
    {
        runUntil ([this] { return ! dropdown.pictures->hasPendingDecodes(); }, 60000);
    }

    LarkhelmProcessor processor;
    juce::ValueTree catalogue { "models" };
    LarkhelmProcessorEditor::ArtistDropdown dropdown { catalogue, processor };
    juce::Component window;
    juce::Array<juce::File> pictures;
};

std::unique_ptr<PopupRig> rig;

void openWithCachedPictures (benchmark::State& state)
{
    // One opening with every row painted fills the cache.
    rig->close();

    if (auto* menu = rig->openAndPaint())
        for (auto* row : ui::findChildren<LarkhelmProcessorEditor::ArtistDropdown::ArtistMenuItem> (*menu))
            row->createComponentSnapshot (row->getLocalBounds(), true, 1.0f);

    rig->waitForPictures();
    rig->close();
    const auto decodes = rig->dropdown.pictures->getDecodeCount();

    for (auto _ : state)
    {
        auto* menu = rig->openAndPaint();

        state.PauseTiming();

        if (menu == nullptr)
        {
            state.SkipWithError ("no popup opened");
            break;
        }

        const auto [shown, withPicture] = rig->shownRows (*menu);

        if (shown == 0 || withPicture != shown || rig->dropdown.pictures->getDecodeCount() != decodes)
        {
            state.SkipWithError ("the pictures were not all drawn from the cache");
            break;
        }

        state.counters["rows_shown"] = shown;
        rig->close();
        state.ResumeTiming();
    }
}

void openWhilePicturesDecode (benchmark::State& state)
{
    static auto modified = juce::Time::getCurrentTime();

    for (auto _ : state)
    {
        state.PauseTiming();

        // Every file changed: the cache decodes again what the popup shows.
        modified = modified + juce::RelativeTime::seconds (1);

        for (auto& file : rig->pictures)
            file.setLastModificationTime (modified);

        state.ResumeTiming();

        auto* menu = rig->openAndPaint();

        state.PauseTiming();

        if (menu == nullptr)
        {
            state.SkipWithError ("no popup opened");
            break;
        }

        // The shown rows were painted: they asked for their pictures.
        if (! rig->dropdown.pictures->hasPendingDecodes())
        {
            state.SkipWithError ("the popup was not painted");
            break;
        }

        state.counters["rows_shown"] = rig->shownRows (*menu).first;
        rig->waitForPictures();
        rig->close();
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK (openWithCachedPictures)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (50)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (openWhilePicturesDecode)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (20)->Repetitions (3)->ReportAggregatesOnly (true);

int main (int argc, char** argv)
{
    enterSandboxHome();
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        ui::ignoreXErrors();
        rig = std::make_unique<PopupRig>();
        benchmark::RunSpecifiedBenchmarks();
        rig.reset();
        juce::DeletedAtShutdown::deleteAll();
    }

    benchmark::Shutdown();
    return 0;
}
