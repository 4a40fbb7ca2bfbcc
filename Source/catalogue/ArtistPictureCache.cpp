#include "catalogue/ArtistPictureCache.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

ArtistPictureCache::ArtistPictureCache()
    : juce::Thread ("Artist pictures")
{
    startThread();
}

ArtistPictureCache::~ArtistPictureCache()
{
    // A decode cannot be interrupted, but a picture is at most maxPictureSide on a side,
    // so waiting for the one under way is short. The thread is never killed.
    stopThread (-1);
}

ArtistPictureCache::Stamp ArtistPictureCache::stampOf (const juce::File& file)
{
    // juce::File gives modification times in whole seconds on Linux, too coarse to tell
    // a rewritten file from the one decoded earlier.
    const std::filesystem::path path (reinterpret_cast<const char8_t*> (file.getFullPathName().toRawUTF8()));
    std::error_code error;

    if (! std::filesystem::is_regular_file (path, error))
        return {};

    const auto size = std::filesystem::file_size (path, error);

    if (error)
        return {};

    const auto modified = std::filesystem::last_write_time (path, error);

    if (error)
        return {};

    return { true, size, (std::int64_t) modified.time_since_epoch().count() };
}

juce::Image ArtistPictureCache::find (const juce::File& file, int maxWidth, int maxHeight, juce::Component* toRepaint)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto stamp = stampOf (file);
    const auto key = file.getFullPathName();

    if (! stamp.exists)
    {
        entries.erase (key);
        return {};
    }

    auto& entry = entries[key];

    if (entry.stamp != stamp)
    {
        // New, or changed since it was decoded: whatever was kept belongs to the old file.
        entry = Entry();
        entry.stamp = stamp;
    }

    const bool larger = maxWidth > entry.width || maxHeight > entry.height;
    entry.width = juce::jmax (entry.width, maxWidth);
    entry.height = juce::jmax (entry.height, maxHeight);

    if (entry.decoding)
    {
        // A request still queued picks up the larger box before it is decoded.
        const juce::ScopedLock lock (jobsLock);

        for (auto& job : jobs)
        {
            if (job.file == file)
            {
                job.width = entry.width;
                job.height = entry.height;
            }
        }
    }
    else if (entry.state == State::unknown || (entry.state == State::ready && larger && entry.reduced))
    {
        startDecoding (file, entry);
    }

    if (entry.decoding && toRepaint != nullptr)
    {
        const auto known = std::any_of (entry.waiters.begin(), entry.waiters.end(),
                                        [toRepaint] (const auto& waiter) { return waiter.getComponent() == toRepaint; });

        if (! known)
            entry.waiters.emplace_back (toRepaint);
    }

    return entry.image;
}

bool ArtistPictureCache::hasPendingDecodes() const
{
    return std::any_of (entries.begin(), entries.end(), [] (const auto& entry) { return entry.second.decoding; });
}

void ArtistPictureCache::startDecoding (const juce::File& file, Entry& entry)
{
    entry.decoding = true;

    {
        const juce::ScopedLock lock (jobsLock);
        jobs.push_back ({ file, entry.stamp, entry.width, entry.height });
    }

    notify();
}

void ArtistPictureCache::run()
{
    presence.arrived();
    while (! threadShouldExit())
    {
        std::optional<Job> job;

        {
            const juce::ScopedLock lock (jobsLock);

            if (! jobs.empty())
            {
                job = jobs.front();
                jobs.pop_front();
            }
        }

        if (! job.has_value())
        {
            wait (-1);
            continue;
        }

        const auto picture = larkhelm::decodePicture (job->file, job->width, job->height);
        ++decodeCount;

        juce::MessageManager::callAsync ([cache = self, done = *job, picture] {
            if (auto* c = cache.get())
                c->finished (done, picture);
        });
    }
}

void ArtistPictureCache::finished (const Job& job, const larkhelm::DecodedPicture& picture)
{
    const auto found = entries.find (job.file.getFullPathName());

    // The file went away or changed while it was decoded; a later find() starts over.
    if (found == entries.end() || found->second.stamp != job.stamp)
        return;

    auto& entry = found->second;
    entry.decoding = false;
    entry.state = picture.image.isValid() ? State::ready : State::failed;
    entry.image = picture.image;
    entry.reduced = picture.reduced;

    const auto waiters = std::exchange (entry.waiters, {});

    // Asked for at a larger size after this decode had started: the next one is queued
    // now, and the waiters draw this copy until it is in.
    if (entry.state == State::ready && entry.reduced && (entry.width > job.width || entry.height > job.height))
        startDecoding (job.file, entry);

    for (const auto& waiter : waiters)
        if (auto* component = waiter.getComponent())
            component->repaint();
}
