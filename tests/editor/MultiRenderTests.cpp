// Several artists marked in the chooser, one Process Audio: a render per artist, all at
// once, against the local service; and what cancelling or failing one does to the others.

#include <gtest/gtest.h>

#include "editor/RenderRig.h"
#include "editor/UiProbe.h"
#include "processor/LarkhelmProcessor.h"
#include "service/api/ArtistRecords.h"
#include "service/api/CatalogueIds.h"
#include "service/track/TrackRenderer.h"
#include "support/Alerts.h"
#include "support/SandboxHome.h"
#include "support/TestAudio.h"

#include <set>

using namespace larkhelm::test;
using Row = LarkhelmProcessorEditor::ArtistDropdown::ArtistMenuItem;

namespace
{
/** Opens the chooser's popup, clicks the marks of the rows given, and closes it with Escape. */
void markRows (LarkhelmProcessorEditor& e, std::initializer_list<int> rows)
{
    // The popup is looked up through the top-level component, where it is found by its name and
    // only while visible. The row numbers index the popup's own rows, counted from 0. An ASSERT in
    // here ends this helper alone, not the test that called it.
    auto& dropdown = e.artistDropdown;
    dropdown.mouseDown (ui::pressAt (dropdown, { 30.0f, 20.0f }));
    auto* top = dropdown.getTopLevelComponent();
    auto* menu = ui::findChild<juce::Component> (*top, [] (juce::Component& c) { return c.getName() == "menu" && c.isVisible(); });
    ASSERT_NE (menu, nullptr);
    const auto shown = ui::findChildren<Row> (*menu);

    for (const auto row : rows)
    {
        ASSERT_LT (row, shown.size());
        auto& item = *shown[row];
        // The press lands in the mark's area, not on the rest of the row, since a name chosen in
        // the popup clears the marks and picks that artist alone.
        item.mouseDown (ui::pressAt (item, item.getMarkArea().getCentre().toFloat()));
    }

    EXPECT_NE (ui::findChild<juce::Component> (*top, [] (juce::Component& c) { return c.getName() == "menu" && c.isVisible(); }), nullptr)
        << "marking leaves the popup open";
    menu->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // Closing has taken effect once the popup area has no parent; messages must run until then.
    runUntil ([&] { return dropdown.popupArea.getParentComponent() == nullptr; }, 2000);
}

// Looks the name up among the catalogue's models. An unknown name gives an invalid tree, whose
// properties read as empty.
juce::ValueTree catalogueRecord (LarkhelmProcessorEditor& e, const juce::String& name)
{
    for (const auto& record : e.catalogue.getChildWithName (ids::models))
        if (record[ids::artistName].toString() == name)
            return record;

    return {};
}

// Points into the document's own list, so the tests look a render up again after each step that
// may change it instead of keeping the pointer. Null when the artist has no render.
const larkhelm::RenderRecord* renderOf (const larkhelm::TrackDocument& document, const juce::String& artist)
{
    for (const auto& render : document.getContents().renders)
        if (render.artistName == artist)
            return &render;

    return nullptr;
}

// Also true for an empty list, so it says something only once Process Audio has been pressed and
// the records exist.
bool allEnded (const larkhelm::TrackDocument& document)
{
    const auto& renders = document.getContents().renders;
    return std::none_of (renders.begin(), renders.end(), [] (const auto& r) { return r.isRunning(); });
}

/** The chosen take with three marked artists (Tenor, Soprano, Alto), Process Audio ready. */
juce::File prepareThree (RenderRig& rig)
{
    auto& e = rig.editor();
    const auto take = writeTake ("Take 1.wav", 1.0);
    chooseFile (e, take);
    markRows (e, { 0, 1, 2 });
    pumpMessages (5);
    return take;
}
} // namespace

// Follows one press through each place it shows: the marks in the document, the busy renderer, the
// uploads at the service, then the records and the files. The counts of three are checked right
// after the press, before messages are pumped for the uploads.
TEST (MultiRender, ThreeMarkedArtistsRenderTheSameTakeAtOnceEachNamedAfterItsArtist)
{
    RenderRig rig;
    auto& e = rig.editor();
    auto& document = rig.scoped.processor().getDocument();
    const auto folder = emptyResultFolder();
    prepareThree (rig);

    EXPECT_EQ (document.getContents().markedArtistIds.size(), 3u);
    EXPECT_EQ (e.artistDropdown.getMarksText(), "3 artists: Tenor, Soprano, Alto");
    EXPECT_EQ (e.artistDropdown.getSelectedIndex(), -1) << "no artist chosen alone";
    ASSERT_TRUE (e.processButton.isEnabled()) << "marked artists are enough to render";

    rig.pressProcess();
    EXPECT_EQ (e.renderer.getNumBusy(), 3) << "all three at once";
    EXPECT_TRUE (e.isProcessing());
    ASSERT_EQ (document.getContents().renders.size(), 3u);
    // A one-second take may be uploaded by the time the click has arrived: each runs, somewhere.
    EXPECT_NE (e.renderer.getCombinedProgress().phase, RenderProgress::Phase::none);

    // Progress is kept per render key, apart from the combined progress that the editor's renderer
    // reports.
    for (const auto& render : document.getContents().renders)
        EXPECT_NE (rig.scoped.processor().getRenderProgress (render.key).phase, RenderProgress::Phase::none) << render.artistName;

    // Asks the processor directly, past the button: the refusal must be its own, and it must add
    // no records.
    EXPECT_FALSE (rig.scoped.processor().startRenders()) << "nothing more starts while they run";
    EXPECT_EQ (document.getContents().renders.size(), 3u);

    // Three uploads of the one take, each with its artist's model. The service records an
    // upload as it begins; its fields are read once all three have ended.
    ASSERT_EQ (rig.service.waitForRequests ("upload", 3).size(), 3);
    ASSERT_TRUE (rig.waitUntilIdle());
    const auto uploads = rig.service.requestsTo ("upload");
    ASSERT_EQ (uploads.size(), 3);
    // The uploads may arrive in any order, so the names are gathered in a set. With three uploads,
    // an artist sent twice would leave only two names and fail the comparison below.
    std::set<juce::String> artists;

    for (const auto& upload : uploads)
    {
        const auto artist = upload["fields"]["artistName"].toString();
        artists.insert (artist);
        // The expected model comes from the catalogue record of the artist this very upload names,
        // so a model paired with the wrong artist is caught whatever the order of arrival.
        EXPECT_EQ (upload["fields"]["modelIdGPU"].toString(), catalogueRecord (e, artist)[ids::modelIdGPU].toString()) << artist;
        EXPECT_EQ (upload["fields"]["transpose"].toString(), "0");

        if (auto* parts = upload["parts"].getArray())
        {
            for (const auto& part : *parts)
            {
                if (part["name"].toString() == "upload")
                {
                    EXPECT_EQ (part["filename"].toString(), "Take 1.wav") << "the same take for every artist";
                }
            }
        }
    }

    EXPECT_EQ (artists, (std::set<juce::String> { "Tenor", "Soprano", "Alto" }));

    ASSERT_TRUE (rig.waitUntilIdle());
    EXPECT_TRUE (takeAlerts().isEmpty());

    for (const auto* artist : { "Tenor", "Soprano", "Alto" })
    {
        const auto* render = renderOf (document, artist);
        ASSERT_NE (render, nullptr) << artist;
        EXPECT_EQ (render->state, larkhelm::RenderState::done) << artist;
        // The result is named after the take, with the artist in brackets: "Take 1.wav" for Alto
        // gives "Take 1 (Alto).wav". The three names differ, so the renders do not write over each
        // other.
        EXPECT_EQ (render->result, folder.getChildFile (juce::String ("Take 1 (") + artist + ").wav")) << artist;
        EXPECT_TRUE (render->result.existsAsFile()) << artist;
        // The record stays in the document as done, while its progress falls back to none.
        EXPECT_EQ (rig.scoped.processor().getRenderProgress (render->key).phase, RenderProgress::Phase::none);
    }

    EXPECT_EQ (rig.service.requestsTo ("upload").size(), 3) << "one upload per artist, no more";
    EXPECT_TRUE (e.fileButton.isVisible()) << "the result row shows a result";
}

// Holds the three results at the service so that the renders stand still in the same state,
// cancels the middle one, then lets the answers go. Without the hold, a render could be done
// before the cancel reached it.
TEST (MultiRender, CancellingOneRenderCancelsItAloneAndTheOthersEndDone)
{
    RenderRig rig;
    auto& processor = rig.scoped.processor();
    auto& document = processor.getDocument();
    const auto folder = emptyResultFolder();
    prepareThree (rig);

    // The results wait at the service, so that all three are downloading together.
    rig.service.setFault ("result", "hold");
    rig.pressProcess();
    // The polls run on this thread's timers: the wait lets messages through.
    ASSERT_TRUE (runUntil ([&] { return rig.service.requestsTo ("result").size() == 3; }, 20000));
    // A request seen by the service does not yet mean that the document says downloading, so the
    // states are waited for separately.
    ASSERT_TRUE (runUntil ([&] {
        const auto& renders = document.getContents().renders;
        return std::all_of (renders.begin(), renders.end(), [] (const auto& r) { return r.state == larkhelm::RenderState::downloading; });
    },
                           10000));

    // The key is copied out of the record, so it stays valid however the document changes
    // afterwards.
    const auto key = renderOf (document, "Soprano")->key;
    EXPECT_EQ (processor.getRenderProgress (key).phase, RenderProgress::Phase::downloading);

    ASSERT_TRUE (processor.cancelRender (key));
    // No messages are pumped since the cancel, so the state must have changed within the call
    // itself.
    EXPECT_EQ (renderOf (document, "Soprano")->state, larkhelm::RenderState::cancelled) << "at once";
    EXPECT_EQ (processor.getRenderProgress (key).phase, RenderProgress::Phase::none);
    EXPECT_FALSE (processor.cancelRender (key)) << "a render that no longer runs";
    // An unknown key is answered like an ended render: false, with nothing else touched.
    EXPECT_FALSE (processor.cancelRender ("no such render"));
    EXPECT_EQ (rig.editor().renderer.getNumBusy(), 2);

    // The fault is cleared before the release, so that a later request for a result would not be
    // held again. The release still counts three, the cancelled render's request among them.
    rig.service.clearFaults();
    EXPECT_EQ (rig.service.release ("result"), 3);
    ASSERT_TRUE (rig.waitUntilIdle());
    EXPECT_TRUE (takeAlerts().isEmpty()) << "a cancel says nothing";

    EXPECT_EQ (renderOf (document, "Tenor")->state, larkhelm::RenderState::done);
    EXPECT_EQ (renderOf (document, "Alto")->state, larkhelm::RenderState::done);
    EXPECT_EQ (renderOf (document, "Soprano")->state, larkhelm::RenderState::cancelled);
    // A cancelled record names no file, so nothing can take it for a finished result.
    EXPECT_EQ (renderOf (document, "Soprano")->result, juce::File());

    // The two results, and nothing of the cancelled one, not even a hidden partial file.
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles))
        names.add (entry.getFile().getFileName());

    // A directory is listed in no fixed order; sorted, Alto comes before Tenor as in the expected
    // list.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ("Take 1 (Alto).wav", "Take 1 (Tenor).wav"));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 2) << "hidden files counted too";
}

// One poll is answered with a failure and the later ones normally, so exactly one render fails.
// Which one depends on whose poll comes first, so the test counts states and notes the artist
// instead of expecting a name.
TEST (MultiRender, AJobTheServiceFailsLeavesTheOthersRunningToDone)
{
    RenderRig rig;
    auto& document = rig.scoped.processor().getDocument();
    emptyResultFolder();
    prepareThree (rig);

    // The first poll to arrive, whichever job sent it, is told its job failed.
    rig.service.setAnswer ("poll", 200, R"({"status":"failed","error":"The voice is busy"})", 1);
    rig.pressProcess();
    // First each record has to reach an end state, then the rig has to be idle; only after both
    // are the alerts collected.
    ASSERT_TRUE (runUntil ([&] { return allEnded (document); }, 20000));
    ASSERT_TRUE (rig.waitUntilIdle());

    int failed = 0, done = 0;
    juce::String failedArtist;

    for (const auto& render : document.getContents().renders)
    {
        if (render.state == larkhelm::RenderState::failed)
        {
            ++failed;
            failedArtist = render.artistName;
            // The stored reason is a heading, a line break and the service's own error text. The
            // artist is not in it, as the record already carries the name.
            EXPECT_EQ (render.reason, "Render Failed\nThe voice is busy");
        }
        else if (render.state == larkhelm::RenderState::done)
        {
            ++done;
            EXPECT_TRUE (render.result.existsAsFile()) << render.artistName;
        }
    }

    EXPECT_EQ (failed, 1);
    EXPECT_EQ (done, 2);

    // One alert, which says which of the three failed.
    const auto alerts = takeAlerts();
    ASSERT_EQ (alerts.size(), 1) << alerts.joinIntoString ("\n---\n");
    // The alert does add the artist to the heading, since with several renders the heading alone
    // would not tell them apart.
    EXPECT_TRUE (alerts[0].contains ("Render Failed (" + failedArtist + ")")) << alerts[0];
    EXPECT_TRUE (alerts[0].contains ("The voice is busy")) << alerts[0];
}

// Starts from three marks on purpose: choosing a name has to undo them, or the press would start
// renders for the marked artists too.
TEST (MultiRender, WithNoneMarkedOneArtistRendersAsBeforeAndChoosingByNameClearsTheMarks)
{
    RenderRig rig;
    auto& e = rig.editor();
    auto& document = rig.scoped.processor().getDocument();
    emptyResultFolder();
    prepareThree (rig);

    // A name clicked in the popup: that artist alone.
    e.artistDropdown.handlePopupResult (4);
    pumpMessages (5);
    // The marks are gone from the document as well, not just from the chooser's text.
    EXPECT_TRUE (document.getContents().markedArtistIds.empty());
    EXPECT_EQ (e.artistDropdown.getSelectedArtistName(), "Baritone");

    rig.pressProcess();
    EXPECT_EQ (e.renderer.getNumBusy(), 1);
    ASSERT_TRUE (rig.waitUntilIdle());
    EXPECT_TRUE (takeAlerts().isEmpty());
    // The three earlier marks left no records behind: a record is made when a render starts, not
    // when an artist is marked.
    ASSERT_EQ (document.getContents().renders.size(), 1u);
    EXPECT_EQ (document.getContents().renders[0].artistName, "Baritone");
    EXPECT_EQ (document.getContents().renders[0].state, larkhelm::RenderState::done);
    EXPECT_EQ (rig.service.requestsTo ("upload").size(), 1);
}

// Works on two bare processors without an editor: what the first saves as its state is all that
// the second gets.
TEST (MultiRender, MarksAreSavedWithTheProjectAndComeBack)
{
    LarkhelmProcessor first;
    ASSERT_TRUE (first.getDocument().toggleMark ("gpu-alto-1"));
    ASSERT_TRUE (first.getDocument().toggleMark ("gpu-tenor-3"));

    juce::MemoryBlock saved;
    first.getStateInformation (saved);

    LarkhelmProcessor second;
    second.setStateInformation (saved.getData(), (int) saved.getSize());
    // Compared as a vector, so the order of the marks has to survive as well as the ids.
    EXPECT_EQ (second.getDocument().getContents().markedArtistIds, (std::vector<juce::String> { "gpu-alto-1", "gpu-tenor-3" }));
}
