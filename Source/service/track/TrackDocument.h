#pragma once

#include <juce_events/juce_events.h>

#include <optional>
#include <vector>

namespace larkhelm
{
/** Where one render stands. Saved with the project by name (see TrackState). */
enum class RenderState
{
    uploading,
    rendering,
    downloading,
    done,
    failed,
    cancelled,
    interrupted // its upload was cut off when the project closed: it can only be rendered again
};

/** One render started from the track: what went in, what the service made of it. */
struct RenderRecord
{
    juce::String key; ///< this record's own id, unique in its document
    juce::File input;
    juce::String artistId, artistName;
    int pitch = 0;
    bool autoPredict = false;
    juce::Time started;
    int jobId = -1; ///< the service's job, once the upload was taken
    juce::String inferHash;
    RenderState state = RenderState::uploading;
    juce::String reason; ///< why it failed, for a failed render
    juce::File result;   ///< the downloaded file, for a finished render

    bool isRunning() const noexcept
    {
        return state == RenderState::uploading || state == RenderState::rendering || state == RenderState::downloading;
    }

    /** True when the service holds its job and only the result is to be asked for, as for
        a render restored while it was rendering.
    */
    bool awaitsResult() const noexcept { return state == RenderState::rendering && jobId >= 0; }

    bool operator== (const RenderRecord&) const = default;
};

/** The file the user chose, with what it was like then, so a changed file is noticed. */
struct ChosenFile
{
    juce::File file;
    juce::int64 size = -1;
    juce::Time modified;

    /** The file as it is on the disk now. */
    static ChosenFile of (const juce::File&);

    /** True when the file is no longer as it was when it was chosen. */
    bool hasChanged() const;

    bool operator== (const ChosenFile&) const = default;
};

/** The user's work on one track, as saved with the host's project. */
struct TrackContents
{
    ChosenFile chosenFile;
    juce::String artistId, artistName; ///< the chosen artist by its catalogue id, never a row
    int pitch = 0;
    bool autoPredict = false;
    /** Artists marked to be rendered together, by catalogue id, in the order marked; at
        most maxMarkedArtists. With none marked, the chosen artist is rendered alone.
    */
    std::vector<juce::String> markedArtistIds;
    std::vector<juce::File> takes;
    std::vector<RenderRecord> renders; ///< oldest first

    bool operator== (const TrackContents&) const = default;
};

/** The most artists one Process Audio renders at once. */
inline constexpr size_t maxMarkedArtists = 4;

/** A message for the user that no window has shown yet, such as how a take ended. */
struct PendingAlert
{
    juce::String title, message;
};

/** The user's work on the track: the chosen file, artist and pitch, the takes recorded
    and every render started. The plug-in instance owns it and saves it with the project;
    windows show it and change it through these calls, so closing a window forgets
    nothing. Change messages follow every change. Message thread only.
*/
class TrackDocument final : public juce::ChangeBroadcaster
{
public:
    TrackDocument() = default;

    const TrackContents& getContents() const noexcept { return contents; }

    /** Replaces everything, as a restored project does: a render whose upload was cut off
        becomes interrupted (an upload cannot go on where it stopped), and one that was
        downloading goes back to rendering, to be asked for its result again.
    */
    void restore (TrackContents);

    void chooseFile (const juce::File&);
    void chooseArtist (const juce::String& id, const juce::String& name);
    void setPitch (int);
    void setAutoPredict (bool);

    /** Marks the artist to be rendered with the others marked, or takes its mark away.
        False, and nothing changed, when marking it would pass maxMarkedArtists.
    */
    bool toggleMark (const juce::String& artistId);

    /** True when the artist with this id is marked. */
    bool isMarked (const juce::String& artistId) const;

    /** Takes every mark away. */
    void clearMarks();

    void addTake (const juce::File&);

    /** Adds a render and returns its key. */
    juce::String addRender (RenderRecord);

    /** The render with this key, or null. The pointer lasts until the next change. */
    const RenderRecord* findRender (const juce::String& key) const;

    /** Changes the render with this key; nothing happens when there is none. */
    void updateRender (const juce::String& key, const std::function<void (RenderRecord&)>& change);

    /** Takes the render with this key off the list; its input and result files stay on
        the disk. False when there is none, or when it is still running (cancel it first).
    */
    bool removeRender (const juce::String& key);

    /** The newest render that a result row shows: finished or interrupted; null when none is. */
    const RenderRecord* latestShownRender() const;

    /** Messages for the next window that opens; taking them empties the list. */
    void addAlert (PendingAlert);
    std::vector<PendingAlert> takeAlerts();
    bool hasAlerts() const noexcept { return ! alerts.empty(); }

    /** Tells whoever saves the document (the stand-alone app's settings) that it changed. */
    std::function<void()> onChanged;

private:
    void changed();

    TrackContents contents;
    std::vector<PendingAlert> alerts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackDocument)
};
} // namespace larkhelm
