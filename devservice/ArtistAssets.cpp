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
    static auto typeface = juce::Typeface::createSystemTypefaceFor (DevServiceData::InterBold_ttf,
                                                                    (size_t) DevServiceData::InterBold_ttfSize);
    return typeface;
}

// Resonances of an open "ah", scaled with the voice's formant scale.
double vowelEnvelope (double frequency, double formantScale)
{
    struct Formant { double centre, width, gain; };
    static constexpr Formant formants[] { { 730.0, 90.0, 1.0 }, { 1090.0, 110.0, 0.5 }, { 2440.0, 160.0, 0.25 } };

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
    const auto numSamples = target.getNumSamples();
    const auto numHarmonics = juce::jmax (1, (int) (juce::jmin (6000.0, sampleRate * 0.45) / f0));
    std::vector<double> phases ((size_t) numHarmonics, 0.0);
    std::vector<double> gains ((size_t) numHarmonics);

    for (int h = 0; h < numHarmonics; ++h)
        gains[(size_t) h] = vowelEnvelope (f0 * (h + 1), formantScale) / std::sqrt ((double) (h + 1));

    // A small phrase: root, third, fifth, root, with a gentle vibrato.
    static constexpr double phrase[] { 1.0, 1.25, 1.5, 1.0 };
    const auto noteLength = juce::jmax (1, numSamples / 4);
    auto* out = target.getWritePointer (0);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = i / sampleRate;
        const auto vibrato = 1.0 + 0.012 * std::sin (juce::MathConstants<double>::twoPi * 5.5 * t);
        const auto frequency = f0 * phrase[juce::jmin (3, i / noteLength)] * vibrato;
        auto sample = 0.0;

        for (int h = 0; h < numHarmonics; ++h)
        {
            const auto harmonicFrequency = frequency * (h + 1);

            if (harmonicFrequency < sampleRate * 0.45)
                sample += gains[(size_t) h] * std::sin (phases[(size_t) h]);

            phases[(size_t) h] = std::fmod (phases[(size_t) h] + juce::MathConstants<double>::twoPi * harmonicFrequency / sampleRate,
                                            juce::MathConstants<double>::twoPi);
        }

        const auto inNote = (i % noteLength) / sampleRate;
        const auto toEnd = (noteLength - i % noteLength) / sampleRate;
        out[i] = (float) (sample * juce::jmin (1.0, inNote / 0.04, toEnd / 0.06));
    }

    const auto peak = target.getMagnitude (0, 0, numSamples);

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
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::MemoryOutputStream (bytes, false), sampleRate, 1, 16, {}, 0));

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    return bytes;
}
} // namespace larkhelm::devservice
