#include "processor/ResultPlayer.h"

#include <cmath>

namespace
{
constexpr double crossfadeSeconds = 0.010;
constexpr double unpreparedRate = 44100.0;
} // namespace

ResultPlayer::ResultPlayer() = default;

ResultPlayer::~ResultPlayer() = default;

int ResultPlayer::crossfadeSamples (double hostSampleRate) noexcept
{
    return juce::jmax (1, (int) std::lround (hostSampleRate * crossfadeSeconds));
}

void ResultPlayer::prepare (double hostSampleRate, int maximumBlockSize)
{
    const juce::ScopedLock sl (slotsLock);

    if (hostSampleRate <= 0.0)
        return;

    hostRate = hostSampleRate;
    blockSize = juce::jmax (1, maximumBlockSize);
    scratch.setSize (2, blockSize);
    fadeLength = crossfadeSamples (hostRate);

    // Voices made before the host gave its rate, or for another one, follow it; one that
    // plays goes on from where it is.
    for (auto& slot : slots)
    {
        const auto state = slot.state.load();

        if (state != queued && state != live)
            continue;

        const auto at = slot.voice->getPosition();
        slot.voice->prepare (hostRate, blockSize);

        if (state == live)
            slot.voice->startAt (at);
    }
}

int ResultPlayer::findFreeSlot() const
{
    for (int i = 0; i < (int) slots.size(); ++i)
        if (slots[(size_t) i].state.load() == freeSlot)
            return i;

    return -1;
}

void ResultPlayer::freeRetired()
{
    for (auto& slot : slots)
    {
        if (slot.state.load (std::memory_order_acquire) == retired)
        {
            slot.voice.reset();
            slot.key = {};
            slot.state.store (freeSlot, std::memory_order_release);
        }
    }
}

void ResultPlayer::reclaim (int taken)
{
    // A voice handed over that the audio thread never took is the message thread's again.
    if (taken >= 0)
        slots[(size_t) taken].state.store (retired, std::memory_order_release);
}

bool ResultPlayer::play (const juce::String& key, std::unique_ptr<juce::AudioFormatReader> reader, juce::TimeSliceThread& thread)
{
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
        return false;

    const juce::ScopedLock sl (slotsLock);
    freeRetired();

    const auto index = findFreeSlot();

    if (index < 0)
        return false;

    // Read from where the playing result is now; the audio thread moves it on to where
    // that one is when it takes over, a block or two later.
    const auto playing = getPosition();
    const auto from = playing.value_or (0.0);
    auto& slot = slots[(size_t) index];
    slot.voice = std::make_unique<ResultVoice> (std::move (reader), thread, from);
    slot.voice->prepare (hostRate > 0.0 ? hostRate : unpreparedRate, blockSize);
    slot.key = key;
    slot.continues = playing.has_value();
    slot.state.store (queued, std::memory_order_release);

    reclaim (command.exchange (index, std::memory_order_acq_rel));
    requestedSlot = index;
    freeRetired();
    return true;
}

void ResultPlayer::stop()
{
    const juce::ScopedLock sl (slotsLock);
    reclaim (command.exchange (stopCommand, std::memory_order_acq_rel));
    requestedSlot = -1;
    freeRetired();
}

const ResultPlayer::Slot* ResultPlayer::requested() const
{
    // The voice asked for last, unless it has played to its end (or was freed after it).
    if (requestedSlot < 0)
        return nullptr;

    const auto& slot = slots[(size_t) requestedSlot];
    const auto state = slot.state.load (std::memory_order_acquire);

    if (state == freeSlot || state == retired || slot.voice == nullptr || slot.voice->hasEnded())
        return nullptr;

    return &slot;
}

juce::String ResultPlayer::getPlayingKey() const
{
    const auto* slot = requested();
    return slot != nullptr ? slot->key : juce::String();
}

std::optional<double> ResultPlayer::getPosition() const
{
    const auto* slot = requested();

    if (slot == nullptr)
        return std::nullopt;

    return slot->voice->getPosition();
}

void ResultPlayer::retire (int& slot) noexcept
{
    if (slot >= 0)
        slots[(size_t) slot].state.store (retired, std::memory_order_release);

    slot = -1;
}

bool ResultPlayer::render (juce::AudioBuffer<float>& buffer, bool offline) noexcept
{
    // Nothing can have been handed over for a host that never prepared.
    if (scratch.getNumSamples() == 0)
        return false;

    const auto taken = command.exchange (noCommand, std::memory_order_acq_rel);

    if (taken == stopCommand)
    {
        retire (current);
        retire (fading);
    }
    else if (taken >= 0)
    {
        auto& slot = slots[(size_t) taken];
        auto& next = *slot.voice;
        slot.state.store (live, std::memory_order_release);

        // A switch continues where the playing result is; the one fading out from an
        // earlier switch, if any, gives way at once. After a stop, it plays from its start.
        if (slot.continues && current >= 0 && ! slots[(size_t) current].voice->hasEnded())
        {
            next.startAt (slots[(size_t) current].voice->getPosition());
            retire (fading);
            fading = current;
            fadeDone = 0;
        }
        else
        {
            retire (current);
            retire (fading);
        }

        current = taken;
    }

    if (current >= 0 && fading < 0 && slots[(size_t) current].voice->hasEnded())
        retire (current);

    if (current < 0)
    {
        retire (fading);
        return false;
    }

    // In pieces no longer than the block the host announced, which the scratch buffer holds.
    const auto total = buffer.getNumSamples();

    for (int start = 0; start < total; start += scratch.getNumSamples())
        renderVoices (buffer, start, juce::jmin (scratch.getNumSamples(), total - start), offline);

    return true;
}

void ResultPlayer::renderVoices (juce::AudioBuffer<float>& buffer, int start, int numSamples, bool offline) noexcept
{
    auto& now = *slots[(size_t) current].voice;
    const auto channels = juce::jmin (buffer.getNumChannels(), scratch.getNumChannels());

    if (fading < 0)
    {
        now.render (buffer, start, numSamples, offline);
        return;
    }

    // Equal-power crossfade: the old result into the buffer, the new one into the scratch.
    slots[(size_t) fading].voice->render (buffer, start, numSamples, offline);
    juce::AudioBuffer<float> into (scratch.getArrayOfWritePointers(), channels, numSamples);
    now.render (into, 0, numSamples, offline);

    const auto halfPi = juce::MathConstants<float>::halfPi;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = juce::jmin (1.0f, (float) (fadeDone + i + 1) / (float) fadeLength);
        const auto oldGain = std::cos (t * halfPi);
        const auto newGain = std::sin (t * halfPi);

        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, start + i, buffer.getSample (c, start + i) * oldGain + into.getSample (c, i) * newGain);
    }

    for (int c = channels; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, start, buffer, 0, start, numSamples);

    fadeDone += numSamples;

    if (fadeDone >= fadeLength)
        retire (fading);
}
