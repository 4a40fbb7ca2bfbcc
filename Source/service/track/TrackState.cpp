/*
 * Turns a track's contents into one flat binary block and back. Writing puts down a header, then
 * entries through Writer, and fills in the body's length last. Reading checks the header, walks
 * the entries with Reader and hands each to apply(), which checks the payload and stores it in the
 * track; checkRenders() settles the keys once all entries are in. A render's fields go to the
 * render begun last, so their place in the block matters. Both directions share the tags, the
 * state words and the number ranges, which have to change together.
 */
#include "service/track/TrackState.h"

#include "service/text/Utf8Text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <set>

namespace larkhelm
{
namespace
{
constexpr char magic[4] = { 'L', 'H', 'T', 'K' };
// Four bytes each for the mark, the version and the body's length.
constexpr size_t headerSize = 12;

// Far beyond any real track, small enough that a hostile block costs little.
constexpr size_t maxBlockSize = 16 << 20;
constexpr juce::uint32 maxTextBytes = 64 << 10;
constexpr size_t maxTakes = 10000;
// Counted apart from the block's size, because an entry of only 6 bytes begins a render yet costs
// a whole record in memory: 16 MiB of them would make some 2.8 million.
constexpr size_t maxRenders = 10000;

// These numbers are the saved format, so changing or reusing one makes existing blocks read
// wrongly. A render's fields must stay between renderKey and renderResult, since apply() guards
// them by the two ends of that range.
enum Tag : juce::uint16
{
    chosenPath = 1,
    chosenSize = 2,
    chosenModified = 3,
    artistId = 4,
    artistName = 5,
    pitch = 6,
    autoPredict = 7,
    take = 8,
    markedArtist = 9, // one entry per marked artist, in the order marked

    renderBegin = 16,
    renderKey = 17,
    renderInput = 18,
    renderArtistId = 19,
    renderArtistName = 20,
    renderPitch = 21,
    renderAutoPredict = 22,
    renderStarted = 23,
    renderJobId = 24,
    renderInferHash = 25,
    renderState = 26,
    renderReason = 27,
    renderResult = 28,
};

// States are saved as words, not as the enum's values, so reordering RenderState leaves saved
// blocks readable; changing a word here does not.
constexpr std::array<std::pair<RenderState, const char*>, 7> stateNames { {
    { RenderState::uploading, "uploading" },
    { RenderState::rendering, "rendering" },
    { RenderState::downloading, "downloading" },
    { RenderState::done, "done" },
    { RenderState::failed, "failed" },
    { RenderState::cancelled, "cancelled" },
    { RenderState::interrupted, "interrupted" },
} };

// A state without a row in stateNames is saved as "failed", a word that readState() knows, so the
// block still reads back.
const char* nameOf (RenderState state)
{
    for (const auto& [s, name] : stateNames)
        if (s == state)
            return name;

    return "failed";
}

//==============================================================================
class Writer
{
public:
    explicit Writer (juce::MemoryOutputStream& s) : out (s) {}

    void text (Tag tag, const juce::String& value)
    {
        const auto bytes = value.toRawUTF8();
        // Counts UTF-8 bytes, not characters ("é" is one character but 2 bytes), and leaves out
        // the closing zero, which readText() would refuse.
        const auto size = (juce::uint32) std::strlen (bytes);
        entry (tag, size);
        out.write (bytes, size);
    }

    // A file that is not set has an empty path; it goes out as an entry of length 0 and comes back
    // through readPath() as no file.
    void path (Tag tag, const juce::File& file) { text (tag, file.getFullPathName()); }

    void number (Tag tag, juce::int64 value)
    {
        entry (tag, 8);
        out.writeInt64 (value);
    }

    void flag (Tag tag) { entry (tag, 0); }

private:
    // The 6 bytes ahead of each payload, little endian on any machine; Reader::next() takes them
    // apart at the same offsets, the tag at 0 and the length at 2.
    void entry (Tag tag, juce::uint32 size)
    {
        out.writeShort ((short) tag);
        out.writeInt ((int) size);
    }

    juce::MemoryOutputStream& out;
};

//==============================================================================
/** Reads one entry after another from a block whose length was checked. */
class Reader
{
public:
    // Borrows the bytes: the block must outlive the reader and the payload pointers it hands out.
    Reader (const juce::uint8* start, size_t size) : data (start), end (start + size) {}

    bool atEnd() const noexcept { return data == end; }

    /** The next entry's tag and payload; false when the block is cut inside it. */
    bool next (juce::uint16& tag, const juce::uint8*& payload, juce::uint32& size)
    {
        if ((size_t) (end - data) < 6)
            return false;

        tag = (juce::uint16) juce::ByteOrder::littleEndianShort (data);
        size = juce::ByteOrder::littleEndianInt (data + 2);
        data += 6;

        // Compares with what is left instead of forming data + size, which could point beyond the
        // block. With 10 bytes left the head takes 6, so a length of 5 exceeds the remaining 4 and
        // the entry counts as cut.
        if ((size_t) (end - data) < size)
            return false;

        payload = data;
        data += size;
        return true;
    }

private:
    const juce::uint8* data;
    const juce::uint8* end;
};

// Travels in a std::optional, where no value means that the check passed.
struct Refusal
{
    juce::String reason;
};

std::optional<juce::String> readText (const juce::uint8* payload, juce::uint32 size)
{
    if (size > maxTextBytes)
        return std::nullopt;

    const auto* chars = reinterpret_cast<const char*> (payload);

    // No text of ours holds a zero (which would end it early) or a broken sequence (which
    // juce::String would read past).
    if (! isWellFormedUtf8 (chars, size))
        return std::nullopt;

    return juce::String::fromUTF8 (chars, (int) size);
}

// An empty text is a valid answer, meaning no file, while nullopt means refusal. A caller that
// needs a real path has to check for the empty one itself.
std::optional<juce::File> readPath (const juce::uint8* payload, juce::uint32 size)
{
    const auto text = readText (payload, size);

    if (! text.has_value())
        return std::nullopt;

    if (text->isEmpty())
        return juce::File();

    // Only a full path: not one relative to wherever the host happens to run, nor "~".
    if (! text->startsWithChar ('/'))
        return std::nullopt;

    return juce::File (*text);
}

// Both ends of the range are allowed. The payload must be exactly the 8 bytes that
// Writer::number() writes, for flags and times too.
std::optional<juce::int64> readNumber (const juce::uint8* payload, juce::uint32 size, juce::int64 lowest, juce::int64 highest)
{
    if (size != 8)
        return std::nullopt;

    const auto value = (juce::int64) juce::ByteOrder::littleEndianInt64 (payload);

    if (value < lowest || value > highest)
        return std::nullopt;

    return value;
}

// The word must match exactly, case included. An unknown one gives no value, so the block is
// refused rather than a state being picked for it.
std::optional<RenderState> readState (const juce::uint8* payload, juce::uint32 size)
{
    const auto text = readText (payload, size);

    if (! text.has_value())
        return std::nullopt;

    for (const auto& [state, name] : stateNames)
        if (*text == name)
            return state;

    return std::nullopt;
}

constexpr juce::int64 maxTimeMs = (juce::int64) 1 << 50; // some 35,000 years
constexpr juce::int64 maxFileSize = std::numeric_limits<juce::int64>::max();

/** Applies one entry; a refusal names what was wrong. */
std::optional<Refusal> apply (TrackContents& track, juce::uint16 tag, const juce::uint8* p, juce::uint32 n, bool laterVersion)
{
    const auto bad = [] (const char* what) { return std::optional<Refusal> (Refusal { what }); };

    const auto setText = [&] (juce::String& into) -> std::optional<Refusal> {
        auto text = readText (p, n);
        if (! text.has_value())
            return bad ("a text that is not plain UTF-8");
        into = std::move (*text);
        return std::nullopt;
    };

    const auto setPath = [&] (juce::File& into) -> std::optional<Refusal> {
        auto path = readPath (p, n);
        if (! path.has_value())
            return bad ("a path that is not an absolute path");
        into = std::move (*path);
        return std::nullopt;
    };

    // The cast to the field's own type loses nothing as long as the bounds passed in fit that
    // type, as -12 to 12 does for a pitch. On a refusal the field keeps its value.
    const auto setNumber = [&] (auto& into, juce::int64 lowest, juce::int64 highest) -> std::optional<Refusal> {
        const auto value = readNumber (p, n, lowest, highest);
        if (! value.has_value())
            return bad ("a number out of its range");
        into = (std::remove_reference_t<decltype (into)>) *value;
        return std::nullopt;
    };

    const auto setTime = [&] (juce::Time& into) -> std::optional<Refusal> {
        juce::int64 ms = 0;
        if (auto refusal = setNumber (ms, 0, maxTimeMs))
            return refusal;
        into = juce::Time (ms);
        return std::nullopt;
    };

    const auto setFlag = [&] (bool& into) -> std::optional<Refusal> {
        juce::int64 value = 0;
        if (auto refusal = setNumber (value, 0, 1))
            return refusal;
        into = value == 1;
        return std::nullopt;
    };

    // The render cases below use the render pointer without a null check; this line is what allows
    // that.
    if (tag >= renderKey && tag <= renderResult && track.renders.empty())
        return bad ("a render's field before its render");

    // Fetched anew for each entry, since beginning another render may move the vector's storage.
    auto* render = track.renders.empty() ? nullptr : &track.renders.back();

    switch (tag)
    {
        case chosenPath: return setPath (track.chosenFile.file);
        case chosenSize: return setNumber (track.chosenFile.size, -1, maxFileSize);
        case chosenModified: return setTime (track.chosenFile.modified);
        case artistId: return setText (track.artistId);
        case artistName: return setText (track.artistName);
        case pitch: return setNumber (track.pitch, -12, 12);
        case autoPredict: return setFlag (track.autoPredict);

        case take:
        {
            if (track.takes.size() >= maxTakes)
                return bad ("too many takes");
            juce::File file;
            if (auto refusal = setPath (file))
                return refusal;
            // setPath() lets an empty path through, because the chosen file may be unset; a take
            // may not.
            if (file == juce::File())
                return bad ("a take without a path");
            track.takes.push_back (file);
            return std::nullopt;
        }

        case markedArtist:
        {
            juce::String id;
            if (auto refusal = setText (id))
                return refusal;
            auto& marks = track.markedArtistIds;
            // Refused rather than skipped, so the marks in a track that was read are distinct and
            // not empty.
            if (id.isEmpty() || std::find (marks.begin(), marks.end(), id) != marks.end())
                return bad ("a marked artist without an id, or marked twice");
            if (marks.size() >= maxMarkedArtists)
                return bad ("too many marked artists");
            marks.push_back (id);
            return std::nullopt;
        }

        case renderBegin:
            if (n != 0)
                return bad ("a render's beginning that carries data");
            if (track.renders.size() >= maxRenders)
                return bad ("too many renders");
            track.renders.emplace_back();
            // Stands until a state entry replaces it, so a render saved without a state does not
            // pass for one still running.
            track.renders.back().state = RenderState::failed;
            return std::nullopt;

        case renderKey: return setText (render->key);
        case renderInput: return setPath (render->input);
        case renderArtistId: return setText (render->artistId);
        case renderArtistName: return setText (render->artistName);
        case renderPitch: return setNumber (render->pitch, -12, 12);
        case renderAutoPredict: return setFlag (render->autoPredict);
        case renderStarted: return setTime (render->started);
        case renderJobId: return setNumber (render->jobId, -1, std::numeric_limits<int>::max());
        case renderInferHash: return setText (render->inferHash);

        case renderState:
        {
            const auto state = readState (p, n);
            if (! state.has_value())
                return bad ("an unknown render state");
            render->state = *state;
            return std::nullopt;
        }

        case renderReason: return setText (render->reason);
        case renderResult: return setPath (render->result);

        // Known tags are checked just as strictly in a later version's block: a pitch of 13
        // refuses that one too.
        default:
            // A later version's entries are its own; in ours every tag is known.
            if (laterVersion)
                return std::nullopt;
            return bad ("an unknown entry");
    }
}

/** A render the rest of the code can rely on: every render has a key of its own. */
std::optional<Refusal> checkRenders (std::vector<RenderRecord>& renders)
{
    std::set<juce::String> keys;

    for (auto& render : renders)
    {
        // A key saved empty or not at all is replaced before the uniqueness check. The new key is
        // random, so reading the same block twice gives such a render two different keys.
        if (render.key.isEmpty())
            render.key = juce::Uuid().toString();

        if (! keys.insert (render.key).second)
            return Refusal { "two renders with one key" };
    }

    return std::nullopt;
}
} // namespace

juce::MemoryBlock writeTrackState (const TrackContents& track)
{
    // A first guess that spares regrowth, not a limit: 3 renders and 2 takes give 256 + 1536 + 256
    // = 2048 bytes.
    juce::MemoryOutputStream out (256 + track.renders.size() * 512 + track.takes.size() * 128);
    out.write (magic, sizeof (magic));
    out.writeInt ((int) trackStateVersion);
    out.writeInt (0); // the length, filled in below

    Writer w (out);

    w.path (chosenPath, track.chosenFile.file);
    // Here and below, numbers are held to the ranges that apply() enforces, because a single one
    // outside them would get the whole block refused on reading.
    w.number (chosenSize, juce::jmax ((juce::int64) -1, track.chosenFile.size));
    w.number (chosenModified, juce::jlimit ((juce::int64) 0, maxTimeMs, track.chosenFile.modified.toMilliseconds()));
    w.text (artistId, track.artistId);
    w.text (artistName, track.artistName);

    w.number (pitch, juce::jlimit (-12, 12, track.pitch));
    w.number (autoPredict, track.autoPredict ? 1 : 0);

    // Stops at the count the reader accepts. An empty id among the first ones is left out, and no
    // later mark moves up into its place.
    for (size_t i = 0; i < juce::jmin (maxMarkedArtists, track.markedArtistIds.size()); ++i)
        if (track.markedArtistIds[i].isNotEmpty())
            w.text (markedArtist, track.markedArtistIds[i]);

    for (const auto& file : track.takes)
        if (file != juce::File())
            w.path (take, file);

    for (const auto& render : track.renders)
    {
        // Makes the reader append a new record. Without it the fields would overwrite the previous
        // render's, or be refused when there is none.
        w.flag (renderBegin);
        w.text (renderKey, render.key);
        w.path (renderInput, render.input);
        w.text (renderArtistId, render.artistId);
        w.text (renderArtistName, render.artistName);
        w.number (renderPitch, juce::jlimit (-12, 12, render.pitch));
        w.number (renderAutoPredict, render.autoPredict ? 1 : 0);
        w.number (renderStarted, juce::jlimit ((juce::int64) 0, maxTimeMs, render.started.toMilliseconds()));
        w.number (renderJobId, juce::jmax (-1, render.jobId));
        w.text (renderInferHash, render.inferHash);
        w.text (renderState, nameOf (render.state));

        if (render.reason.isNotEmpty())
            w.text (renderReason, render.reason);

        if (render.result != juce::File())
            w.path (renderResult, render.result);
    }

    auto block = out.getMemoryBlock();
    const auto bodySize = (juce::uint32) (block.getSize() - headerSize);
    // Lowest byte first, as littleEndianInt() expects: a body of 300 bytes gives 44, 1, 0, 0.
    // These replace the zero written at offset 8, behind the mark and the version.
    const std::array<juce::uint8, 4> length { (juce::uint8) bodySize, (juce::uint8) (bodySize >> 8),
                                              (juce::uint8) (bodySize >> 16), (juce::uint8) (bodySize >> 24) };
    block.copyFrom (length.data(), 8, length.size());
    return block;
}

TrackStateRead readTrackState (const void* data, size_t size)
{
    TrackStateRead read;

    if (data == nullptr || size == 0)
        return read;

    // Clears the contents as well, since entries applied before the refusal are already in them.
    const auto refuse = [&read] (const juce::String& why) {
        read.outcome = TrackStateRead::Outcome::refused;
        read.contents = {};
        read.reason = why;
        return read;
    };

    const auto* bytes = static_cast<const juce::uint8*> (data);

    // The size is tested first, so the mark, version and length are read only from bytes that
    // exist.
    if (size < headerSize || std::memcmp (bytes, magic, sizeof (magic)) != 0)
        return refuse ("not a saved track");

    if (size > maxBlockSize)
        return refuse ("larger than any saved track");

    const auto version = juce::ByteOrder::littleEndianInt (bytes + 4);
    const auto bodySize = juce::ByteOrder::littleEndianInt (bytes + 8);

    if (version == 0)
        return refuse ("no version");

    // An exact match, so bytes after the stated body are refused too. A bare header with length 0
    // passes and reads as a track with default values.
    if ((size_t) bodySize != size - headerSize)
        return refuse ("cut short or run on");

    Reader reader (bytes + headerSize, bodySize);
    const auto laterVersion = version > trackStateVersion;

    while (! reader.atEnd())
    {
        juce::uint16 tag = 0;
        const juce::uint8* payload = nullptr;
        juce::uint32 length = 0;

        if (! reader.next (tag, payload, length))
            return refuse ("an entry cut short");

        if (auto refusal = apply (read.contents, tag, payload, length, laterVersion))
            return refuse (refusal->reason);
    }

    // Waits for the end of the loop, because a render's key may stand anywhere among its fields.
    if (auto refusal = checkRenders (read.contents.renders))
        return refuse (refusal->reason);

    read.outcome = TrackStateRead::Outcome::read;
    return read;
}
} // namespace larkhelm
