/*
 * Checks that a take's place on the timeline is kept in WAV files, as the 64-bit time reference of
 * the bext chunk. The helpers write files with JUCE, read the time back through JUCE as a second
 * reader, and walk the chunks by hand so that the audio bytes can be compared before and after. On
 * them rest the tests of reading and writing the time, and of a render job that puts the take's
 * time into the service's result. Naming and reserving take files is tested in between, without
 * the helpers.
 */
#include <gtest/gtest.h>

#include "service/api/CatalogueIds.h"
#include "service/audiofile/BroadcastWaveTime.h"
#include "service/api/RenderJob.h"
#include "service/storage/TakeFile.h"
#include "support/SandboxHome.h"
#include "support/ScopedDevService.h"
#include "support/ServedFiles.h"
#include "support/TestAudio.h"
#include "support/TestBuffers.h"

using namespace larkhelm::test;

namespace
{
/** The bytes of the file's "data" chunk body, found by walking its chunks. */
juce::MemoryBlock dataChunk (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());

    // The first 12 bytes are RIFF, the length and WAVE, so the first chunk starts at 12. The
    // condition asks for a whole 8-byte chunk header, so an empty or cut-off file ends the loop
    // and gives an empty block.
    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const auto size = (size_t) juce::ByteOrder::littleEndianInt (b + at + 4);
        // The stated size is capped at what the file still holds, so a wrong length cannot read
        // past the end of the buffer.
        if (std::memcmp (b + at, "data", 4) == 0)
            return juce::MemoryBlock (b + at + 8, juce::jmin (size, bytes.getSize() - at - 8));
        // Chunk bodies are padded to an even length, and the pad byte is not part of the size: a
        // body of 3003 bytes moves on by 8 + 3003 + 1 = 3012.
        at += 8 + size + (size & 1);
    }

    return {};
}

/** A WAV file as JUCE writes it, with a bext chunk when a time reference is given. */
juce::File writeWav (const juce::String& name, int channels, int bits, int samples, std::optional<juce::int64> time)
{
    auto file = freshFolder ("bext").getChildFile (name);
    juce::StringPairArray metadata;
    if (time.has_value())
        metadata = juce::WavAudioFormat::createBWAVMetadata ("d", "o", "r", juce::Time(), *time, {});

    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    // The writer takes over the stream only when it is created. The stream therefore stays with
    // its own pointer until the null check has passed, and is released after it; releasing earlier
    // would leak it on failure, and never releasing would delete it twice.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, (unsigned int) channels, bits, metadata, 0));
    if (writer == nullptr)
        return {};
    stream.release();
    // The header gets its final lengths when the writer is destroyed, which happens on return,
    // before the caller opens the file.
    writer->writeFromAudioSampleBuffer (gridNoise (channels, samples, samples), 0, samples);
    return file;
}

juce::String jucesTimeReference (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    return reader == nullptr ? juce::String ("(unreadable)") : reader->metadataValues[juce::WavAudioFormat::bwavTimeReference];
}
} // namespace

TEST (BroadcastWaveTime, GivesEveryKindOfWavItsTimeAndLeavesTheAudioAlone)
{
    struct Case
    {
        const char* what;
        int channels, bits, samples;
        std::optional<juce::int64> existing;
    };

    // 1001 mono samples of 3 bytes make 3003 bytes of data, the odd size that needs a pad byte.
    const Case cases[] = {
        { "16-bit stereo without bext", 2, 16, 1000, std::nullopt },
        { "24-bit mono with an odd-sized data chunk", 1, 24, 1001, std::nullopt },
        { "24-bit stereo with a bext chunk", 2, 24, 500, 42 },
        { "32-bit float without bext", 2, 32, 300, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = writeWav ("t.wav", c.channels, c.bits, c.samples, c.existing);
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (larkhelm::readBroadcastWaveTime (file), c.existing);

        const auto audioBefore = dataChunk (file);
        const auto samplesBefore = readAudio (file);
        // Two empty blocks would compare equal, so without this a data chunk that was not found
        // would pass as unchanged audio.
        ASSERT_GT (audioBefore.getSize(), 0u);

        // Above 2^32, so that both halves of the 64-bit field count; then a second
        // write updates the chunk the first one made or found.
        for (const auto time : { (juce::int64) 0x1'2345'6789LL, (juce::int64) 96000 * 3600 })
        {
            // The first time is 4886718345, with 1 in the upper half. The second is 345600000,
            // which fits in the lower half, so the upper half has to go back to 0; left at 1, it
            // would read as 4640567296.
            ASSERT_TRUE (larkhelm::writeBroadcastWaveTime (file, time));
            EXPECT_EQ (larkhelm::readBroadcastWaveTime (file), std::optional<juce::int64> (time));
            EXPECT_EQ (jucesTimeReference (file), juce::String (time)) << "another reader sees the same time";
            EXPECT_EQ (dataChunk (file), audioBefore);
            EXPECT_TRUE (identical (readAudio (file), samplesBefore));
        }
    }
}

TEST (BroadcastWaveTime, RefusesWhatIsNoWaveFileAndLeavesItUnchanged)
{
    const auto folder = freshFolder ("not-wav");
    // The length of 16 is given because the AIFF header holds zero bytes, at which a plain literal
    // would end. That literal is split after \x00 because the A of AIFF would be read as one more
    // hex digit.
    const std::pair<const char*, std::string> cases[] = {
        { "empty.wav", std::string() },
        { "text.wav", std::string ("just some words that are no RIFF header") },
        { "aiff.wav", std::string ("FORM\x10\x00\x00\x00"
                                   "AIFFCOMM",
                                   16) },
        { "rf64.wav", std::string ("RF64\xff\xff\xff\xff"
                                   "WAVEds64",
                                   16) },
    };

    for (const auto& [name, content] : cases)
    {
        SCOPED_TRACE (name);
        const auto file = folder.getChildFile (name);
        const juce::MemoryBlock bytes (content.data(), content.size());
        // JUCE's replaceWithData deletes the file when given no bytes, so the empty one has to be
        // made with create.
        if (content.empty())
        {
            ASSERT_TRUE (file.create());
        }
        else
        {
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        }

        EXPECT_FALSE (larkhelm::writeBroadcastWaveTime (file, 5));
        EXPECT_EQ (larkhelm::readBroadcastWaveTime (file), std::nullopt);
        juce::MemoryBlock after;
        file.loadFileAsData (after);
        EXPECT_EQ (after, bytes);
    }

    EXPECT_FALSE (larkhelm::writeBroadcastWaveTime (folder.getChildFile ("missing.wav"), 5));
    // A failed write must not leave a new file behind.
    EXPECT_FALSE (folder.getChildFile ("missing.wav").exists());
}

TEST (TakeFile, NamedAfterItsStartAndNeverReused)
{
    const juce::Time started (2025, 2, 7, 14, 5, 9); // months count from 0
    EXPECT_EQ (larkhelm::takeFileName (started), "Take 2025-03-07 14-05-09.wav");

    const auto folder = freshFolder ("take-names").getChildFile ("Takes");
    const auto first = larkhelm::reserveTakeFile (started, folder);
    // Same start and same folder as the first call. The first reservation has already put a file
    // there, which is why this one moves on to "(2)" and two takes begun in the same second stay
    // apart.
    const auto second = larkhelm::reserveTakeFile (started, folder);
    ASSERT_TRUE (first.has_value() && second.has_value());
    EXPECT_EQ (first->getFileName(), "Take 2025-03-07 14-05-09.wav");
    EXPECT_EQ (second->getFileName(), "Take 2025-03-07 14-05-09 (2).wav");
    EXPECT_TRUE (first->existsAsFile() && second->existsAsFile());

    // A plain file where the folder belongs: nowhere to put the take.
    const auto blocked = freshFolder ("take-blocked").getChildFile ("Takes");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    EXPECT_FALSE (larkhelm::reserveTakeFile (started, blocked).has_value());

    EXPECT_EQ (larkhelm::takeFolder(), juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("Larkhelm/Takes"));
}

TEST (ResultTime, AConvertedResultLiesWhereItsTakeLayAndKeepsTheServicesAudio)
{
    // The service's result is a file of its own; the take's place on the timeline goes
    // into it on the way, and nothing of the service's audio changes.
    struct Case
    {
        const char* name;
        std::optional<juce::int64> time;
    };

    const Case cases[] = {
        { "a take with a time reference", (juce::int64) 5'000'000'123 },
        { "a take without one", std::nullopt },
    };

    ScopedDevService service;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The two takes get different names because the served file is looked up by the take's
        // name below, and both cases use the same service.
        const auto take = writeWav (juce::String ("Timed ") + (c.time.has_value() ? "1" : "2") + ".wav", 2, 24, 44100, c.time);
        ASSERT_TRUE (take.existsAsFile());

        larkhelm::UploadFields fields;
        fields.record = juce::ValueTree (ids::object);
        fields.record.setProperty (ids::modelIdGPU, "gpu-tenor", nullptr);
        fields.artistName = "Tenor";
        fields.file = take;

        RenderJob job;
        job.resultFolder = freshFolder ("timed-results");
        job.start (fields, service.token());
        // start returns while the job is still at work, so the result may be looked at only once
        // it is no longer busy.
        ASSERT_TRUE (runUntil ([&] { return ! job.isBusy(); }, 60000));
        EXPECT_TRUE (job.takeAlerts().isEmpty());

        const auto result = job.getResultFile();
        const auto served = servedResult (service, take.getFileName());
        ASSERT_TRUE (result.existsAsFile());
        ASSERT_TRUE (served.existsAsFile());

        if (c.time.has_value())
        {
            EXPECT_EQ (larkhelm::readBroadcastWaveTime (result), c.time);
            EXPECT_EQ (jucesTimeReference (result), juce::String (*c.time)) << "as hosts read it";
            EXPECT_GT (dataChunk (served).getSize(), 0u);
            EXPECT_EQ (dataChunk (result), dataChunk (served)) << "the audio data byte for byte";
        }
        else
        {
            // With no time to add, the whole file is compared and not just its audio, so even an
            // added empty bext chunk would fail.
            EXPECT_TRUE (sameBytes (result, served)) << "left exactly as the service sent it";
        }

        EXPECT_EQ (entriesBelow (job.resultFolder).size(), 1) << "no partial file beside it";
    }
}
