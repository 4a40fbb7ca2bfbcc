/*
 * Builds WAV files whose headers claim no audio although samples follow, and checks that
 * fitWaveSizesToData makes them readable again. cutShort derives each damaged file from a whole
 * one, and a table sets how much is cut and how many samples per channel must survive. The
 * samples, the even file length and the time reference are then read back. Text and a missing file
 * must give no value.
 */
#include <gtest/gtest.h>

#include "service/audiofile/BroadcastWaveTime.h"
#include "service/audiofile/WaveSizes.h"
#include "support/SandboxHome.h"
#include "support/TestAudio.h"
#include "support/TestBuffers.h"

using namespace larkhelm::test;

namespace
{
constexpr juce::int64 timeReference = 987654;

/** What a writer that stopped part way leaves: a whole WAV file with a time reference,
    then the sizes of a header written before any audio, and the audio cut off.
*/
juce::File cutShort (const juce::String& name, const juce::AudioBuffer<float>& signal, juce::int64 bytesCut)
{
    auto file = freshFolder ("cut").getChildFile (name);
    {
        // The writer must be gone before the file is measured below, as its destructor completes
        // the header.
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            stream.get(), 48000.0, (unsigned int) signal.getNumChannels(), 24,
            juce::WavAudioFormat::createBWAVMetadata ("d", "o", "r", juce::Time(), timeReference, {}), 0));
        if (writer == nullptr)
            return {};
        // The writer owns the stream from here; after a failed creation the unique_ptr still
        // deletes it.
        stream.release();
        writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
    }

    // JUCE ends the file with the audio, padded to an even length.
    const auto audioBytes = (juce::int64) signal.getNumSamples() * signal.getNumChannels() * 3;
    // For 1001 mono samples audioBytes is 3003, so the pad byte is taken off too; otherwise
    // dataStart would lie one byte late.
    const auto dataStart = file.getSize() - audioBytes - (audioBytes & 1);
    {
        juce::FileOutputStream out (file);
        out.setPosition (4);
        out.writeInt (0);
        out.setPosition (dataStart - 4);
        out.writeInt (0);
        // Counted from the end of the audio, so the pad byte goes even when bytesCut is 0.
        out.setPosition (dataStart + audioBytes - bytesCut);
        if (out.truncate().failed())
            return {};
    }
    return file;
}
} // namespace

TEST (WaveSizes, ACutFileKeepsItsWholeSamplesAndSaysSo)
{
    struct Case
    {
        const char* name;
        int channels, samples;
        juce::int64 bytesCut;
        int kept;
    };

    // A stereo sample takes 6 bytes: 6000 - 4 = 5996 holds 999 whole ones. In the last row 2998
    // bytes hold 999 mono samples, but 2997 is odd, so 998 stay.
    const Case cases[] = {
        { "stereo, cut within a sample", 2, 1000, 4, 999 },
        { "stereo, cut between samples", 2, 1000, 0, 1000 },
        { "mono, an odd number of whole samples", 1, 1001, 0, 1000 }, // RIFF wants an even length
        { "mono, cut within a sample", 1, 1000, 2, 998 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto signal = gridNoise (c.channels, c.samples, c.samples + c.channels);
        const auto file = cutShort ("take.wav", signal, c.bytesCut);
        ASSERT_TRUE (file.existsAsFile());
        ASSERT_EQ (readAudio (file).getNumSamples(), 0) << "the header says nothing of the audio";

        EXPECT_EQ (larkhelm::fitWaveSizesToData (file), std::optional<juce::int64> (c.kept));

        const auto read = readAudio (file);
        ASSERT_EQ (read.getNumSamples(), c.kept);
        juce::AudioBuffer<float> expected (c.channels, c.kept);
        for (int ch = 0; ch < c.channels; ++ch)
            expected.copyFrom (ch, 0, signal, ch, 0, c.kept);
        EXPECT_TRUE (identical (read, expected));
        EXPECT_EQ (file.getSize() % 2, 0);
        EXPECT_EQ (larkhelm::readBroadcastWaveTime (file), std::optional<juce::int64> (timeReference));
    }
}

TEST (WaveSizes, RefusesWhatIsNoWaveFileAndLeavesItAlone)
{
    const auto file = freshFolder ("not-wave").getChildFile ("notes.wav");
    // Starts like a WAV file, so a check of the first four bytes alone would accept it.
    ASSERT_TRUE (file.replaceWithText ("RIFF and more, but no WAVE form"));

    EXPECT_FALSE (larkhelm::fitWaveSizesToData (file).has_value());
    EXPECT_EQ (file.loadFileAsString(), "RIFF and more, but no WAVE form");
    EXPECT_FALSE (larkhelm::fitWaveSizesToData (file.getSiblingFile ("missing.wav")).has_value());
}
