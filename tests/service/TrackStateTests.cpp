// The block a host saves with its project: what goes in comes out, and a block that is
// not whole and well-formed is refused as a whole.

#include <gtest/gtest.h>

#include "service/track/TrackState.h"

#include <cstring>
#include <string>

using larkhelm::readTrackState;
using larkhelm::RenderRecord;
using larkhelm::RenderState;
using larkhelm::TrackContents;
using larkhelm::TrackStateRead;
using larkhelm::writeTrackState;
using Outcome = TrackStateRead::Outcome;

namespace
{
juce::String utf8 (const char* text)
{
    // The plain String constructor is meant for ASCII, so text with accented letters has to name
    // its encoding.
    return juce::String::fromUTF8 (text);
}

// A render whose fields follow its state: only a failed one has a reason and Auto Predict on, and
// only a finished one has a result file. Over several states both values of the flag and both
// empty and filled texts get written.
RenderRecord render (const juce::String& key, RenderState state, int jobId, const juce::String& artist)
{
    RenderRecord r;
    r.key = key;
    r.input = juce::File (utf8 ("/home/u/Larkhelm/Takes/Take \xc3\xa9t\xc3\xa9 1.wav"));
    r.artistId = "gpu-" + artist;
    r.artistName = artist;
    r.pitch = 3;
    r.autoPredict = state == RenderState::failed;
    // The time ends in 123 ms, so a block that kept whole seconds would not compare equal.
    r.started = juce::Time (1767225600123);
    r.jobId = jobId;
    r.inferHash = "hash-" + key;
    r.state = state;

    if (state == RenderState::failed)
        r.reason = "Render Failed\nThe voice is busy";

    if (state == RenderState::done)
        r.result = juce::File ("/home/u/Desktop/Larkhelm/Take 1 (" + artist + ").wav");

    return r;
}

// A track with values that are easy to damage on the way: a negative pitch, quotes, letters of two
// bytes in UTF-8, times with odd milliseconds, and lists whose order counts.
TrackContents fullTrack()
{
    TrackContents track;
    track.chosenFile.file = juce::File (utf8 ("/home/u/Larkhelm/Takes/Take \xc3\xa9t\xc3\xa9 1.wav"));
    track.chosenFile.size = 1234567;
    track.chosenFile.modified = juce::Time (1767225500456);
    track.artistId = "gpu-Tenor";
    track.artistName = utf8 ("Ten\xc3\xb6r \"Q\"");
    track.pitch = -7;
    track.autoPredict = true;
    track.takes = { juce::File ("/home/u/Larkhelm/Takes/Take 1.wav"), juce::File ("/home/u/Larkhelm/Takes/Take 2.wav") };
    track.markedArtistIds = { "gpu-Soprano", "gpu-Tenor", utf8 ("gpu-\xc3\x84lto") };

    const RenderState states[] = { RenderState::uploading, RenderState::rendering, RenderState::downloading, RenderState::done,
                                   RenderState::failed, RenderState::cancelled, RenderState::interrupted };
    // Keys run from r0 to r6 and job ids from 40 to 46, with Tenor at even and Alto at odd
    // positions. The round-trip test counts on this order: position 3 is the finished render for
    // Alto, position 4 the failed one.
    for (int i = 0; i < (int) std::size (states); ++i)
        track.renders.push_back (render ("r" + juce::String (i), states[i], 40 + i, i % 2 == 0 ? "Tenor" : "Alto"));

    return track;
}

/** A block put together entry by entry, for what the writer would never write. */
class BlockBuilder
{
public:
    explicit BlockBuilder (juce::uint32 blockVersion = larkhelm::trackStateVersion) : version (blockVersion) {}

    // The length is that of the UTF-8 bytes without a closing zero, so an empty text becomes an
    // entry of no data.
    BlockBuilder& text (juce::uint16 tag, const juce::String& value) { return raw (tag, value.toRawUTF8(), value.getNumBytesAsUTF8()); }

    // Eight bytes, lowest first, whatever the host's own order. The cast to unsigned makes the
    // shifts plain bit moves for negative values too: -2 becomes FE followed by seven FF bytes.
    BlockBuilder& number (juce::uint16 tag, juce::int64 value)
    {
        char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = (char) ((juce::uint64) value >> (8 * i));
        return raw (tag, bytes, 8);
    }

    // Appends one entry: a two-byte tag, a four-byte length, then the data. As an example, number
    // (6, 2) takes 2 + 4 + 8 = 14 bytes. Nothing is checked here, so a test can pair any tag with
    // any data.
    BlockBuilder& raw (juce::uint16 tag, const void* data, size_t size)
    {
        littleEndian (tag, 2);
        littleEndian ((juce::uint32) size, 4);
        body.append (static_cast<const char*> (data), size);
        return *this;
    }

    // Puts the twelve-byte header before the entries: four bytes of magic, the version, and the
    // length of the entries alone. Tags 4 and 5 with "gpu-Tenor" and "Tenor" and tag 6 with a
    // number take 15 + 11 + 14 = 40 bytes, so the stated length is 40 and the block has 52.
    juce::MemoryBlock block() const
    {
        // A second builder is borrowed only for its byte writer, since this method is const and
        // must leave its own entries as they are.
        BlockBuilder header (version);
        header.body = "LHTK";
        header.littleEndian (version, 4);
        header.littleEndian ((juce::uint32) body.size(), 4);
        const auto whole = header.body + body;
        // The MemoryBlock copies the bytes, so the local string may go.
        return { whole.data(), whole.size() };
    }

private:
    // Shifting yields the low byte first on any host, and a count of two keeps just the low half
    // of the value.
    void littleEndian (juce::uint32 value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            body.push_back ((char) (value >> (8 * i)));
    }

    juce::uint32 version;
    std::string body;
};

TrackStateRead read (const juce::MemoryBlock& block)
{
    return readTrackState (block.getData(), block.getSize());
}
} // namespace

TEST (TrackState, WhatIsWrittenIsReadBackWhole)
{
    const auto track = fullTrack();
    const auto block = writeTrackState (track);
    const auto back = read (block);

    // Has to stop the test on failure, since the lines below index into the renders.
    ASSERT_EQ (back.outcome, Outcome::read) << back.reason;
    EXPECT_TRUE (back.contents == track);
    // These fields are part of the comparison above as well; naming them keeps the check
    // meaningful should the equality operator ever pass over one.
    ASSERT_EQ (back.contents.renders.size(), 7u);
    EXPECT_EQ (back.contents.renders[4].reason, "Render Failed\nThe voice is busy");
    EXPECT_EQ (back.contents.renders[3].result.getFileName(), "Take 1 (Alto).wav");
    EXPECT_EQ (back.contents.artistName, utf8 ("Ten\xc3\xb6r \"Q\""));
    EXPECT_EQ (back.contents.markedArtistIds, track.markedArtistIds) << "the marks, in the order marked";

    // An untouched track comes back as untouched.
    const auto empty = read (writeTrackState ({}));
    ASSERT_EQ (empty.outcome, Outcome::read) << empty.reason;
    EXPECT_TRUE (empty.contents == TrackContents());
}

TEST (TrackState, EveryBlockCutShortIsRefused)
{
    const auto block = writeTrackState (fullTrack());

    // Starts at 1 because no bytes at all count as empty, not as refused. Some cuts fall exactly
    // between two entries, where what remains is well-formed entry by entry; only the length
    // stated in the header tells that something is gone.
    for (size_t size = 1; size < block.getSize(); ++size)
    {
        const auto cut = readTrackState (block.getData(), size);
        // ASSERT stops at the first wrong size, where EXPECT could report the same fault for each
        // length after it.
        ASSERT_EQ (cut.outcome, Outcome::refused) << size << " of " << block.getSize() << " bytes";
        ASSERT_TRUE (cut.contents == TrackContents()) << "nothing of a refused block is kept";
    }
}

TEST (TrackState, BlocksThatAreNotWholeAndWellFormedAreRefused)
{
    // Returns a new builder on each call, so a case can add an entry without touching the others.
    // The three entries are an artist id, an artist name and a pitch.
    const auto valid = [] { return BlockBuilder().text (4, "gpu-Tenor").text (5, "Tenor").number (6, 2); };

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        Outcome expected;
    };

    auto wrongMagic = valid().block();
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    auto lengthRunsOn = valid().block();
    // Added behind the finished block, so the header still states the old length and the extra
    // byte lies outside it.
    lengthRunsOn.append ("x", 1);

    // From the unknown entry on, the headers are correct, so a refusal there comes from the
    // entries. Lengths are given by hand where the data holds a zero byte or breaks off: "Te\0nor"
    // is 6 bytes, and "Ten\xc3" ends in a lead byte with nothing after it. Four marks are read and
    // five refused, which pins the limit from both sides. An entry with tag 16 opens a render, and
    // the tags from 17 on fill the one opened last.
    const Case cases[] = {
        { "nothing, as earlier versions saved", {}, Outcome::empty },
        { "a well-formed block", valid().block(), Outcome::read },
        { "garbage", juce::MemoryBlock ("\x00\xff garbage", 10), Outcome::refused },
        { "zeros", juce::MemoryBlock (4096, true), Outcome::refused },
        { "another magic", wrongMagic, Outcome::refused },
        { "bytes beyond the stated length", lengthRunsOn, Outcome::refused },
        { "version 0", BlockBuilder (0).number (6, 2).block(), Outcome::refused },
        { "an unknown entry in this version", valid().text (99, "what").block(), Outcome::refused },
        { "pitch out of range", BlockBuilder().number (6, 13).block(), Outcome::refused },
        { "a number of the wrong size", BlockBuilder().raw (6, "\x01\x00", 2).block(), Outcome::refused },
        { "Auto Predict neither on nor off", BlockBuilder().number (7, 2).block(), Outcome::refused },
        { "broken UTF-8", BlockBuilder().raw (5, "Ten\xc3", 4).block(), Outcome::refused },
        { "an overlong form", BlockBuilder().raw (5, "\xc0\xaf", 2).block(), Outcome::refused },
        { "a zero inside a text", BlockBuilder().raw (5, "Te\0nor", 6).block(), Outcome::refused },
        { "a relative path", BlockBuilder().text (1, "Takes/Take 1.wav").block(), Outcome::refused },
        { "a path from the home folder", BlockBuilder().text (1, "~/Take 1.wav").block(), Outcome::refused },
        { "a take without a path", BlockBuilder().text (8, "").block(), Outcome::refused },
        { "a render's field before any render", BlockBuilder().text (17, "k").block(), Outcome::refused },
        { "a render's beginning with data", BlockBuilder().raw (16, "x", 1).block(), Outcome::refused },
        { "an unknown render state", BlockBuilder().raw (16, "", 0).text (26, "paused").block(), Outcome::refused },
        { "a job id below -1", BlockBuilder().raw (16, "", 0).number (24, -2).block(), Outcome::refused },
        { "two renders with one key",
          BlockBuilder().raw (16, "", 0).text (17, "same").raw (16, "", 0).text (17, "same").block(), Outcome::refused },
        { "a text longer than any of ours", BlockBuilder().text (5, juce::String::repeatedString ("a", 70000)).block(), Outcome::refused },
        { "four marked artists", BlockBuilder().text (9, "a").text (9, "b").text (9, "c").text (9, "d").block(), Outcome::read },
        { "five marked artists", BlockBuilder().text (9, "a").text (9, "b").text (9, "c").text (9, "d").text (9, "e").block(),
          Outcome::refused },
        { "one artist marked twice", BlockBuilder().text (9, "a").text (9, "a").block(), Outcome::refused },
        { "a mark without an artist", BlockBuilder().text (9, "").block(), Outcome::refused },
    };

    for (const auto& c : cases)
    {
        const auto outcome = read (c.block);
        EXPECT_EQ (outcome.outcome, c.expected) << c.name << ": " << outcome.reason;

        if (outcome.outcome == Outcome::refused)
        {
            // A refusal must say why and must hand over nothing, not even the entries that were
            // read before the bad one.
            EXPECT_TRUE (outcome.reason.isNotEmpty()) << c.name;
            EXPECT_TRUE (outcome.contents == TrackContents()) << c.name;
        }
    }
}

TEST (TrackState, ALaterVersionKeepsWhatThisOneUnderstands)
{
    // Two tags unknown to this version sit in the middle, one among the track's entries and one
    // inside a render. Since each entry states its length, the reader can step over them, and the
    // entries behind must still arrive. Tag 99 in a block of the current version is refused
    // instead.
    const auto block = BlockBuilder (7)
                           .text (1, "/home/u/Take 1.wav")
                           .text (200, "a field of the future")
                           .text (4, "gpu-Alto")
                           .text (5, "Alto")
                           .number (6, 5)
                           .raw (16, "", 0)
                           .text (17, "later")
                           .text (201, "per-render future field")
                           .number (24, 77)
                           .text (26, "rendering")
                           .block();

    const auto later = read (block);
    ASSERT_EQ (later.outcome, Outcome::read) << later.reason;
    EXPECT_EQ (later.contents.chosenFile.file, juce::File ("/home/u/Take 1.wav"));
    EXPECT_EQ (later.contents.artistId, "gpu-Alto");
    EXPECT_EQ (later.contents.pitch, 5);
    ASSERT_EQ (later.contents.renders.size(), 1u);
    // Its entry comes after the unknown one inside the render, so the value shows that skipping
    // did not close the render or lose the place.
    EXPECT_EQ (later.contents.renders[0].jobId, 77);
    EXPECT_EQ (later.contents.renders[0].state, RenderState::rendering);
}

TEST (TrackState, ABlockOfTheFirstVersionReadsAsNoArtistMarked)
{
    // What the first version wrote: its tags only, none of them a mark.
    const auto first = read (BlockBuilder (1).text (4, "gpu-Alto").text (5, "Alto").number (6, 2).block());
    ASSERT_EQ (first.outcome, Outcome::read) << first.reason;
    EXPECT_EQ (first.contents.artistId, "gpu-Alto");
    EXPECT_TRUE (first.contents.markedArtistIds.empty());

    // The first version refuses tags it does not know in its own version, so marks are
    // written in a later one, whose unknown tags it passes over.
    EXPECT_GT (larkhelm::trackStateVersion, 1u);
}

TEST (TrackDocument, AtMostFourArtistsAreMarkedAndEachMarkToggles)
{
    larkhelm::TrackDocument document;
    // Counts the calls of onChanged, so that the test also sees notifications sent without a
    // change, or a change without one.
    int changes = 0;
    document.onChanged = [&changes] { ++changes; };

    for (const auto* id : { "a", "b", "c", "d" })
        EXPECT_TRUE (document.toggleMark (id)) << id;

    EXPECT_FALSE (document.toggleMark ("e")) << "a fifth is refused";
    EXPECT_FALSE (document.isMarked ("e"));
    EXPECT_FALSE (document.toggleMark ({})) << "no artist, no mark";
    EXPECT_EQ (changes, 4) << "a refused mark changes nothing";

    EXPECT_TRUE (document.toggleMark ("b")) << "a second toggle takes the mark away";
    EXPECT_FALSE (document.isMarked ("b"));
    // Possible only because "b" has just gone: the count is back to three, and "e" becomes the
    // fourth.
    EXPECT_TRUE (document.toggleMark ("e")) << "room again for another";
    // Taking "b" away keeps the order of the rest, and a new mark goes to the end.
    EXPECT_EQ (document.getContents().markedArtistIds, (std::vector<juce::String> { "a", "c", "d", "e" }));

    document.clearMarks();
    EXPECT_TRUE (document.getContents().markedArtistIds.empty());
    // Four marks set, one taken away, one added and one clearing make seven; clearing counts once
    // however many marks it removes.
    EXPECT_EQ (changes, 7);
    document.clearMarks();
    EXPECT_EQ (changes, 7) << "nothing to clear, nothing changed";
}

TEST (TrackDocument, ARestoredRenderGoesOnOnlyWhereItCan)
{
    struct Case
    {
        RenderState saved;
        // A value of -1 means that the render has no job at the service to ask about.
        int jobId;
        RenderState restored;
    };

    // The last three rows are endings, which come back as they were saved whether or not there is
    // a job id.
    const Case cases[] = {
        { RenderState::uploading, -1, RenderState::interrupted }, // an upload cannot go on where it stopped
        { RenderState::rendering, 12, RenderState::rendering },   // followed again by its job id
        { RenderState::rendering, -1, RenderState::interrupted }, // nothing to follow
        { RenderState::downloading, 12, RenderState::rendering }, // asked for its result again
        { RenderState::done, 12, RenderState::done },
        { RenderState::failed, -1, RenderState::failed },
        { RenderState::cancelled, -1, RenderState::cancelled },
    };

    for (const auto& c : cases)
    {
        TrackContents track;
        track.renders.push_back (render ("k", c.saved, c.jobId, "Tenor"));

        larkhelm::TrackDocument document;
        document.restore (track);
        EXPECT_EQ (document.getContents().renders[0].state, c.restored) << (int) c.saved << " with job " << c.jobId;
    }
}

TEST (TrackDocument, TheResultRowShowsTheNewestFinishedOrInterruptedRender)
{
    larkhelm::TrackDocument document;
    // With no render at all the answer is null, so it must be checked before it is used.
    EXPECT_EQ (document.latestShownRender(), nullptr);

    // The helper gives each render the same start time, so it is the order of adding that makes
    // one newer than another here.
    document.addRender (render ("a", RenderState::done, 1, "Tenor"));
    document.addRender (render ("b", RenderState::failed, -1, "Alto"));
    ASSERT_NE (document.latestShownRender(), nullptr);
    EXPECT_EQ (document.latestShownRender()->key, "a") << "a failure leaves the earlier result shown";

    document.addRender (render ("c", RenderState::interrupted, -1, "Alto"));
    EXPECT_EQ (document.latestShownRender()->key, "c");

    // The state is changed in place, and the answer has to follow it: "c" is now cancelled and "b"
    // failed, so the search goes back past both to "a".
    document.updateRender ("c", [] (RenderRecord& r) { r.state = RenderState::cancelled; });
    EXPECT_EQ (document.latestShownRender()->key, "a");
}

TEST (TrackDocument, AChosenFileThatChangesIsNoticed)
{
    // createTempFile() only picks an unused name; the folder itself is made on the next line.
    const auto folder = juce::File::createTempFile ("track-file");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("take.wav");
    ASSERT_TRUE (file.replaceWithText ("first"));

    auto chosen = larkhelm::ChosenFile::of (file);
    EXPECT_FALSE (chosen.hasChanged());

    // The new text has 14 bytes where the old had 5, so the size tells the two apart even if both
    // writes get the same modification time.
    ASSERT_TRUE (file.replaceWithText ("second, longer"));
    EXPECT_TRUE (chosen.hasChanged());

    // Taking the file's details afresh accepts its present state, and the comparison starts over
    // from there.
    chosen = larkhelm::ChosenFile::of (file);
    EXPECT_FALSE (chosen.hasChanged());
    // A file that is gone counts as changed, too.
    ASSERT_TRUE (file.deleteFile());
    EXPECT_TRUE (chosen.hasChanged());

    folder.deleteRecursively();
}
