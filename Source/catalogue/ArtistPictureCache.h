#pragma once

#include "catalogue/PictureFile.h"
#include "service/threads/ThreadPresence.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

/** The artists' pictures, decoded on a thread of their own and kept at the size they
    are drawn at, so that painting a row or the chooser only ever draws a small image
    that is already there.

    Each file is decoded once while it stays unchanged (the same path, size and
    modification time); a file that cannot be decoded, or is refused for its size, is
    remembered as such until it changes. The chooser and the popup rows share one cache
    through juce::SharedResourcePointer.
*/
class ArtistPictureCache final : private juce::Thread
{
public:
    ArtistPictureCache();
    ~ArtistPictureCache() override;

    /** The picture in file, scaled down to fit into maxWidth × maxHeight pixels, or a
        null image while it is being decoded, when there is no such file, or when it
        cannot be decoded. A file asked for the first time, changed since, or now asked
        for at a larger size than its kept copy has, is queued for decoding; when the
        result is in, toRepaint (when given and still alive) is repainted.
        Message thread.
    */
    juce::Image find (const juce::File& file, int maxWidth, int maxHeight, juce::Component* toRepaint);

    /** True while a decode is queued, running, or its result is not yet handed over.
        Message thread.
    */
    bool hasPendingDecodes() const;

    /** How many times a file has been read to be decoded, refusals and failures included. */
    int getDecodeCount() const noexcept { return decodeCount.load(); }

private:
    struct Stamp
    {
        bool exists = false;
        std::uintmax_t size = 0;
        std::int64_t modified = 0;

        bool operator== (const Stamp&) const = default;
    };

    enum class State
    {
        unknown,
        ready,
        failed
    };

    struct Entry
    {
        Stamp stamp;
        State state = State::unknown;
        bool decoding = false;
        juce::Image image;
        bool reduced = false;      // the file holds more pixels than image
        int width = 0, height = 0; // the largest box asked for
        std::vector<juce::Component::SafePointer<juce::Component>> waiters;
    };

    struct Job
    {
        juce::File file;
        Stamp stamp;
        int width = 0, height = 0;
    };

    static Stamp stampOf (const juce::File&);

    void startDecoding (const juce::File&, Entry&);
    void finished (const Job&, const larkhelm::DecodedPicture&);
    void run() override;

    std::map<juce::String, Entry> entries; // message thread only
    juce::CriticalSection jobsLock;
    std::deque<Job> jobs; // guarded by jobsLock
    std::atomic<int> decodeCount { 0 };
    ThreadPresence presence; // the destructor's stop ends with the thread's real end

    JUCE_DECLARE_WEAK_REFERENCEABLE (ArtistPictureCache)
    juce::WeakReference<ArtistPictureCache> self { this }; // made here, copied by the thread
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtistPictureCache)
};
