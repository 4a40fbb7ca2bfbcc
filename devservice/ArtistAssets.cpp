/*
 * Builds an artist's demo picture and sound in memory and returns each as encoded file bytes. The
 * picture is painted into an image and written as PNG. The clip starts as a mono buffer, which
 * renderVowel fills from the artist's pitch and formant scale before a WAV writer encodes it.
 * renderVowel sums harmonics into a one-period table, with vowelEnvelope setting the strength of
 * each.
 */
#include "ArtistAssets.h"

#include "DevServiceData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace larkhelm::devservice
{
namespace
{
juce::Typeface::Ptr initialsTypeface()
{
    // Created from the embedded font data on the first call and reused by later pictures.
    static auto typeface = juce::Typeface::createSystemTypefaceFor (DevServiceData::InterBold_ttf,
                                                                    (size_t) DevServiceData::InterBold_ttfSize);
    return typeface;
}

// Resonances of an open "ah", scaled with the voice's formant scale.
double vowelEnvelope (double frequency, double formantScale)
{
    struct Formant
    {
        double centre, width, gain;
    };
    static constexpr Formant formants[] { { 730.0, 90.0, 1.0 }, { 1090.0, 110.0, 0.5 }, { 2440.0, 160.0, 0.25 } };

    // This floor keeps harmonics far from a resonance from vanishing. At scale 1, the first
    // resonance adds 1.0 at 730 Hz and 0.5 at 820 Hz, one width away.
    auto level = 0.02;

    for (const auto& formant : formants)
    {
        const auto distance = (frequency - formant.centre * formantScale) / formant.width;
        level += formant.gain / (1.0 + distance * distance);
    }

    return level;
}
} // namespace

juce::MemoryBlock makeArtistPicture (const Artist& artist, int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);

    {
        juce::Graphics g (image);
        const auto area = image.getBounds().toFloat().reduced ((float) size * 0.04f);

        g.setGradientFill (juce::ColourGradient (artist.colour.brighter (0.4f), area.getTopLeft(),
                                                 artist.colour.darker (0.5f), area.getBottomRight(), false));
        g.fillEllipse (area);
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        // Insetting by half the 3-pixel stroke keeps the ring inside the disc.
        g.drawEllipse (area.reduced (1.5f), 3.0f);

        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (juce::FontOptions (initialsTypeface()).withHeight ((float) size * 0.42f)));
        g.drawText (initialsOf (artist.name), image.getBounds(), juce::Justification::centred, false);
    }

    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

void renderVowel (juce::AudioBuffer<float>& target, double sampleRate, double f0, double formantScale)
{
    // One period of each note's waveform, read at the note's rate: the harmonics keep the
    // gains that the "ah" envelope gives them at that note's pitch.
    static constexpr double phrase[] { 1.0, 1.25, 1.5, 1.0 }; // root, third, fifth, root
    constexpr int tableSize = 4096;
    const auto numSamples = target.getNumSamples();
    const auto noteLength = juce::jmax (1, numSamples / 4);
    std::vector<float> table (tableSize + 1), sine (tableSize);
    auto* out = target.getWritePointer (0);
    auto phase = 0.0;

    for (int i = 0; i < tableSize; ++i)
        sine[(size_t) i] = (float) std::sin (juce::MathConstants<double>::twoPi * i / tableSize);

    for (int note = 0; note < 4; ++note)
    {
        const auto noteF0 = f0 * phrase[note];
        // Caps the harmonics at 6 kHz or 45% of the sample rate, whichever is lower, against
        // aliasing; the 1.02 leaves room for the 1.2% vibrato. A 220 Hz note at 44.1 kHz gives
        // 6000 / 224.4, so 26 harmonics.
        const auto numHarmonics = juce::jmax (1, (int) (juce::jmin (6000.0, sampleRate * 0.45) / (noteF0 * 1.02)));
        std::fill (table.begin(), table.end(), 0.0f);

        for (int h = 1; h <= numHarmonics; ++h)
        {
            const auto gain = (float) (vowelEnvelope (noteF0 * h, formantScale) / std::sqrt ((double) h));

            for (int i = 0; i < tableSize; ++i)
                table[(size_t) i] += gain * sine[(size_t) ((h * i) % tableSize)];
        }

        // The extra entry repeats the first, so interpolating from index 4095 can read index + 1
        // and wrap smoothly.
        table[tableSize] = table[0];
        const auto first = note * noteLength;
        // The last note takes the remainder of the division by four: with 10 samples, three notes
        // get 2 each and the last gets 4.
        const auto last = note == 3 ? numSamples : first + noteLength;

        for (int i = first; i < last; ++i)
        {
            const auto t = i / sampleRate;
            const auto vibrato = 1.0 + 0.012 * std::sin (juce::MathConstants<double>::twoPi * 5.5 * t);
            const auto position = phase * tableSize;
            const auto index = (int) position;
            const auto fraction = (float) (position - index);
            const auto sample = table[(size_t) index] + fraction * (table[(size_t) index + 1] - table[(size_t) index]);

            const auto fromStart = (i - first) / sampleRate;
            const auto toEnd = (last - i) / sampleRate;
            // Fades of 40 ms in and 60 ms out bring the level near zero where the table and pitch
            // change, which would otherwise click.
            out[i] = sample * (float) juce::jmin (1.0, fromStart / 0.04, toEnd / 0.06);

            phase += noteF0 * vibrato / sampleRate;
            // Keeps the phase in [0, 1), so the table index stays in range; accumulating it lets
            // the vibrato bend the pitch without jumps.
            phase -= std::floor (phase);
        }
    }

    const auto peak = target.getMagnitude (0, 0, numSamples);

    // Scales the peak to 0.5; a silent buffer is skipped to avoid dividing by zero.
    if (peak > 0.0f)
        target.applyGain (0, 0, numSamples, 0.5f / peak);

    for (int channel = 1; channel < target.getNumChannels(); ++channel)
        target.copyFrom (channel, 0, target, 0, 0, numSamples);
}

juce::MemoryBlock makeArtistClip (const Artist& artist, double seconds, double sampleRate)
{
    juce::AudioBuffer<float> buffer (1, (int) (seconds * sampleRate));
    renderVowel (buffer, sampleRate, artist.targetPitchHz, artist.formantScale);

    juce::MemoryBlock bytes;
    {
        // The writer owns the stream, and leaving this scope destroys both, which completes the
        // WAV data in bytes before it is returned.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::MemoryOutputStream (bytes, false), sampleRate, 1, 16, {}, 0));

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    return bytes;
}
} // namespace larkhelm::devservice
