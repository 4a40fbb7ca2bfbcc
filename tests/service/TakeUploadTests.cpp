/*
 * Writes sine-wave takes to disk, sends them through the upload code to a development service, and
 * compares what the service received and what came back with the sines and bytes that went in.
 * Takes are built by writeTimedTake() and read back through readerFor(), bytesOf() or, for the
 * service's copy, storedUpload() and partNamed(). Uploads run asynchronously, so a test waits in
 * runUntil() before it looks at an outcome, a request or a result. Some tests leave the service
 * out: they read the conversion stream directly, or call the function that puts a take's time
 * reference into a result.
 */
#include <gtest/gtest.h>

#include "service/api/CatalogueIds.h"
#include "service/api/RenderJob.h"
#include "service/audiofile/BroadcastWaveTime.h"
#include "service/audiofile/ServiceFormStream.h"
#include "service/net/AsyncTransfers.h"
#include "service/track/TrackRenderer.h"
#include "support/SandboxHome.h"
#include "support/ScopedDevService.h"
#include "support/ServedFiles.h"
#include "support/TestAudio.h"

#include <cmath>
#include <csignal>
#include <sys/resource.h>

using namespace larkhelm::test;

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

/** The frequency each channel of a test take holds, so that a swapped or dropped channel shows. */
double toneOf (int channel)
{
    // A mono take therefore holds 440 Hz, which the dither test below relies on when it correlates
    // against that frequency.
    return channel == 0 ? 440.0 : 660.0;
}

/** A take as the recorder writes one: WAV at the given rate and depth, each channel its
    own sine, and a time reference when one is given.
*/
juce::File writeTimedTake (const juce::File& file, double rate, int channels, int bits, double seconds, std::optional<juce::int64> time,
                           float amplitude = 0.5f, double frequency = 0.0)
{
    // Left empty when no time is given, so that the file then holds no time reference at all, not
    // one of zero.
    juce::StringPairArray metadata;
    if (time.has_value())
        metadata = juce::WavAudioFormat::createBWAVMetadata ("take", "test", "", juce::Time(), *time, {});

    // Rounded, not truncated: a product such as 0.1 * 44100 may land just below the whole number
    // in floating point and would lose a frame.
    const auto length = (int) std::llround (seconds * rate);
    juce::AudioBuffer<float> audio (channels, length);

    // Phase is zero at sample 0 in each channel, which lets largestDeviation() recompute the same
    // sine at another rate. A frequency above zero replaces toneOf() for all channels.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, amplitude * (float) std::sin (twoPi * (frequency > 0.0 ? frequency : toneOf (c)) * i / rate));

    // An existing file would be opened at its end and appended to, so callers pass a path that has
    // not been written yet.
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned int) channels, bits, metadata, 0));

    // The empty File returned here answers false to existsAsFile(), which is how a caller can tell
    // that nothing was written.
    if (writer == nullptr)
        return {};

    // The writer now owns the stream and deletes it. Releasing only after the null check matters:
    // when no writer is made, the unique_ptr still has to free the stream.
    stream.release();
    // The header gets its final lengths when the writer is destroyed on return, so the file is
    // complete only once this function has ended.
    writer->writeFromAudioSampleBuffer (audio, 0, length);
    return file;
}

std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
{
    // The manager is needed only to pick a format; the reader outlives it and belongs to the
    // caller. A file that is missing or that no basic format recognises gives null.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

/** The largest difference between the audio and the take's sines at its own rate, away
    from the first and last samples (where the take starts and stops abruptly).
*/
float largestDeviation (const juce::AudioBuffer<float>& audio, double rate)
{
    // The 0.5 below is the default amplitude of writeTimedTake(), so this fits only takes written
    // with that amplitude and the toneOf() frequencies. A buffer of 128 samples or fewer has
    // nothing left between the margins and gives 0.
    auto worst = 0.0f;

    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 64; i < audio.getNumSamples() - 64; ++i)
            worst = juce::jmax (worst, std::abs (audio.getSample (c, i) - 0.5f * (float) std::sin (twoPi * toneOf (c) * i / rate)));

    return worst;
}

/** The service's stored copy of the one upload named so. */
juce::File storedUpload (const ScopedDevService& service, const juce::String& name)
{
    // Searches all subfolders. No match and several matches both give an empty File, so a test
    // that uploads more than once to one service needs a different name for each take.
    const auto found = service.dataFolder().getChildFile ("uploads").findChildFiles (juce::File::findFiles, true, name);
    return found.size() == 1 ? found.getFirst() : juce::File();
}

juce::var partNamed (const juce::var& request, const juce::String& name)
{
    // A request without a parts array, or without the named part, ends in a void var. Its
    // properties read as empty text or 0, so a missing part shows up as a failed comparison and
    // not as a crash.
    if (auto* parts = request["parts"].getArray())
        for (const auto& part : *parts)
            if (part["name"].toString() == name)
                return part;

    return {};
}

juce::ValueTree tenor()
{
    juce::ValueTree record (ids::object);
    record.setProperty (ids::artistName, "Tenor", nullptr);
    record.setProperty (ids::modelIdGPU, "gpu-tenor", nullptr);
    return record;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    // Stays empty if the file cannot be read, so two unreadable files would compare equal;
    // existence has to be checked separately where that matters.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** Sets the process's file size limit for as long as it lives, with SIGXFSZ ignored, so
    that a write past it fails with EFBIG instead of ending the process.
*/
struct ScopedFileSizeLimit
{
    // The old limit is read first because the destructor needs it and the new one is built from
    // it. EXPECT is used since the ASSERT macros return a value, which a constructor cannot.
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        // Only the soft limit is lowered. The hard limit stays, so an unprivileged process may
        // raise the soft one again in the destructor.
        limited.rlim_cur = bytes;
        EXPECT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
    }

    ~ScopedFileSizeLimit()
    {
        // The limit goes back before the handler. The other way round, a write between the two
        // lines could still meet the low limit and end the process.
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};
} // namespace

TEST (TakeUpload, ATakeGoesAs16Bit44kWavOfItsLengthAndSoundAndItsResultCountsTimeAtItsOwnRate)
{
    struct Case
    {
        const char* name;
        double rate;
        int channels;
        // Decides whether the document is told that the file is one of its takes; nothing else
        // differs in how it is sent.
        bool isTake;
        // Counted in samples at the case's own rate: 4,800,000 at 48 kHz is 100 seconds in.
        juce::int64 time;
    };

    // A take is ours to send in the service's form; a file the user chose goes as it is.
    const Case cases[] = {
        { "a take at 48 kHz, 24-bit stereo", 48000.0, 2, true, 4'800'000 },
        { "a take at 96 kHz, 24-bit mono", 96000.0, 1, true, 288'001 },
        { "a take at 44.1 kHz, 24-bit", 44100.0, 2, true, 441'000 },
        { "a file the user chose at 48 kHz", 48000.0, 2, false, 4'800'000 },
    };

    ScopedDevService::Options quick;
    quick.jobSeconds = 0.0;
    ScopedDevService service (quick);
    int number = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = freshFolder ("take-upload");
        // All cases share one service, which keeps its uploads, so the running number gives each
        // take a name that storedUpload() finds just once.
        const auto take = writeTimedTake (folder.getChildFile ("Take " + juce::String (++number) + ".wav"), c.rate, c.channels, 24, 0.5,
                                          c.time);
        ASSERT_TRUE (take.existsAsFile());
        // Read before anything is sent, for two later comparisons: the take on disk must not
        // change, and a chosen file must arrive with these bytes.
        const auto takeBytes = bytesOf (take);
        const auto takeLength = readerFor (take)->lengthInSamples;

        larkhelm::TrackDocument document;
        if (c.isTake)
            document.addTake (take);
        document.chooseFile (take);

        TrackRenderer renderer (document);
        auto& job = renderer.getFirstJob();
        job.resultFolder = folder.getChildFile ("results");
        ASSERT_TRUE (renderer.start (tenor(), service.token()).isNotEmpty());
        ASSERT_TRUE (runUntil ([&] { return ! job.isBusy(); }, 60000));
        EXPECT_TRUE (job.takeAlerts().isEmpty());
        EXPECT_TRUE (job.takeNotes().isEmpty());

        EXPECT_TRUE (bytesOf (take) == takeBytes) << "the recording on disk stays as it was";

        const auto stored = storedUpload (service, take.getFileName());
        ASSERT_TRUE (stored.existsAsFile());
        const auto uploads = service.requestsTo ("upload");
        ASSERT_FALSE (uploads.isEmpty());
        // Requests add up over the cases, so the last one belongs to the take just sent.
        const auto& upload = uploads.getLast();
        EXPECT_TRUE ((bool) upload["complete"]);
        EXPECT_EQ (partNamed (upload, "upload")["filename"].toString(), take.getFileName());
        EXPECT_EQ ((juce::int64) partNamed (upload, "upload")["size"], stored.getSize()) << "the part is the file the service kept";

        const auto result = job.getResultFile();
        ASSERT_TRUE (result.existsAsFile());
        const auto resultRate = readerFor (result)->sampleRate;

        // A chosen file keeps its rate all the way, so the result's time reference is the original
        // count with no conversion.
        if (! c.isTake)
        {
            EXPECT_TRUE (bytesOf (stored) == takeBytes) << "sent byte for byte";
            EXPECT_DOUBLE_EQ (resultRate, c.rate);
            EXPECT_EQ (larkhelm::readBroadcastWaveTime (result), std::optional<juce::int64> (c.time));
            continue;
        }

        const auto sent = readerFor (stored);
        ASSERT_NE (sent, nullptr);
        EXPECT_EQ (sent->getFormatName(), "WAV file");
        EXPECT_DOUBLE_EQ (sent->sampleRate, 44100.0);
        EXPECT_EQ (sent->bitsPerSample, 16u);
        EXPECT_FALSE (sent->usesFloatingPointData);
        EXPECT_EQ ((int) sent->numChannels, c.channels);
        // Half a second is 24,000 frames at 48 kHz or 48,000 at 96 kHz, and both come to 22,050
        // frames at 44.1 kHz.
        EXPECT_EQ (sent->lengthInSamples, (juce::int64) std::llround ((double) takeLength * 44100.0 / c.rate)) << "as long as the take";

        juce::AudioBuffer<float> audio ((int) sent->numChannels, (int) sent->lengthInSamples);
        ASSERT_TRUE (sent->read (&audio, 0, audio.getNumSamples(), 0, true, true));
        // The limit is a little over three 16-bit steps of 1/32768. A shift of a single frame
        // would change a 440 Hz sine of amplitude 0.5 by up to about 0.03, some 300 times as much,
        // so delay is caught as well as noise or swapped channels.
        EXPECT_LT (largestDeviation (audio, 44100.0), 1.0e-4f) << "the take's sound, in time, within dither and resampling";

        // The result came back at 44.1 kHz, so the take's place counts at that rate.
        EXPECT_DOUBLE_EQ (resultRate, 44100.0);
        // For the 96 kHz take, 288,001 * 44100 / 96000 is 132,300.46, which rounds to 132,300. The
        // 48 kHz take's 4,800,000 becomes exactly 4,410,000.
        EXPECT_EQ (larkhelm::readBroadcastWaveTime (result),
                   std::optional<juce::int64> ((juce::int64) std::llround ((double) c.time * 44100.0 / c.rate)));
    }
}

TEST (TakeUpload, TheDeclaredLengthAndProgressAreThoseOfTheConvertedTake)
{
    ScopedDevService service;
    const auto take = writeTimedTake (freshFolder ("take-progress").getChildFile ("Take.wav"), 48000.0, 2, 24, 0.5, 12345);

    larkhelm::UploadFields fields;
    fields.record = tenor();
    fields.artistName = "Tenor";
    fields.file = take;
    fields.sendInServiceForm = true;

    // Slowed down, so that progress is reported while the body goes out.
    service.setFault ("upload", "throttle", 1, 300000);

    AsyncTransfers transfers;
    std::optional<TransferOutcome> outcome;
    std::vector<TransferProgress> reports;
    transfers.start (
        larkhelm::buildUploadRequest (fields, service.token()), [&] (TransferOutcome o) { outcome = std::move (o); },
        [&] (const TransferProgress& p) { reports.push_back (p); });
    ASSERT_TRUE (runUntil ([&] { return outcome.has_value(); }, 20000));
    ASSERT_TRUE (outcome->isComplete2xx()) << outcome->error;

    const auto uploads = service.requestsTo ("upload");
    ASSERT_EQ (uploads.size(), 1);
    const auto bodySize = (juce::int64) uploads[0]["bodySize"];
    // The 24,000 frames are half a second at 48 kHz, and they give 22,050 frames after conversion.
    const auto frames = (juce::int64) std::llround (24000 * 44100.0 / 48000.0);
    // A 44-byte header and 22,050 frames of two 16-bit channels make 88,244 bytes. The exact sum
    // leaves no room for another chunk, so the take's time reference is not part of what is sent.
    EXPECT_EQ ((juce::int64) partNamed (uploads[0], "upload")["size"], 44 + frames * 2 * 2);
    // The whole body also carries the multipart boundaries and headers, so it must be larger than
    // the file part alone.
    EXPECT_GT (bodySize, 44 + frames * 2 * 2);

    // Every report counts against the length that was sent, and the bytes go up to it.
    juce::int64 most = 0;
    int counted = 0;

    for (const auto& p : reports)
    {
        if (p.uploadTotal == 0)
            continue; // before libcurl has begun the body

        ++counted;
        EXPECT_EQ (p.uploadTotal, bodySize) << "the length announced is the length sent";
        EXPECT_LE (p.uploaded, p.uploadTotal);
        most = juce::jmax (most, p.uploaded);
    }

    // Without this the loop could pass having compared nothing, for instance if each report had
    // come before the body began.
    EXPECT_GE (counted, 2);
    EXPECT_GT (most, 0);
}

TEST (TakeUpload, DetailBelowOneStepSurvivesAsDitherAndARewindReadsTheSameBytes)
{
    // A sine of 0.4 of a 16-bit step: plain rounding turns it into silence; dither keeps it
    // as a signal in the noise, with no more than one step of noise.
    const auto step = 1.0f / 32768.0f;
    // A 24-bit step is 1/256 of a 16-bit one, so this sine still peaks at about 102 steps in the
    // take and is lost only if the conversion drops it.
    const auto take = writeTimedTake (freshFolder ("take-dither").getChildFile ("Quiet.wav"), 48000.0, 1, 24, 0.5, std::nullopt, 0.4f * step);
    larkhelm::ServiceFormStream stream (readerFor (take));
    ASSERT_TRUE (stream.openedOk());

    juce::MemoryBlock first;
    // The temporary stream trims the block to the bytes written when it is destroyed at the end of
    // this statement, so the size is right from the next line on. The -1 reads up to the end.
    juce::MemoryOutputStream (first, false).writeFromInputStream (stream, -1);
    ASSERT_EQ ((juce::int64) first.getSize(), stream.getTotalLength());
    EXPECT_TRUE (stream.isExhausted());

    // The samples begin after the 44-byte WAV header and are read in place as 16-bit integers.
    const auto* samples = reinterpret_cast<const juce::int16*> (static_cast<const char*> (first.getData()) + 44);
    const auto count = (int) stream.getNumFrames();
    double correlation = 0.0, tone = 0.0;
    int largest = 0, nonZero = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto s = std::sin (twoPi * 440.0 * i / 44100.0);
        // Dividing this sum by the sum of squared sines gives the amplitude of the 440 Hz part,
        // since noise that does not follow the sine averages out. Over 22,050 samples the squares
        // sum to about 11,025, so noise of one step moves the result by only about 1/105, well
        // inside the tolerance of 0.1.
        correlation += samples[i] * s;
        tone += s * s;
        largest = juce::jmax (largest, std::abs ((int) samples[i]));
        nonZero += samples[i] != 0 ? 1 : 0;
    }

    // Triangular dither reaching one step either way makes a quarter of the samples nonzero even
    // in silence. The tone raises that to about a third, or some 7,300 of 22,050, against the
    // 5,512 asked for here.
    EXPECT_GT (nonZero, count / 4) << "not rounded away to silence";
    // The tone's peak of 0.4 and a full step of dither add up to less than 1.4, which still rounds
    // to 1.
    EXPECT_LE (largest, 1) << "one step of triangular dither, no more";
    EXPECT_NEAR (correlation / tone, 0.4, 0.1) << "the tone's amplitude, in steps, kept on average";

    // libcurl rewinds a part to send it again; it must be the same bytes, whatever was read.
    ASSERT_TRUE (stream.setPosition (1000));
    // The dither has to repeat exactly: fresh noise on the second pass would sound the same but
    // fail the comparison.
    ASSERT_TRUE (stream.setPosition (0));
    juce::MemoryBlock again;
    juce::MemoryOutputStream (again, false).writeFromInputStream (stream, -1);
    EXPECT_TRUE (again == first);

    // Byte 5000 is 4,956 bytes past the header, the start of frame 2,478. Jumping there must give
    // the bytes of the first pass, so the dither of a frame may not depend on which reads came
    // before.
    ASSERT_TRUE (stream.setPosition (5000));
    char piece[100];
    ASSERT_EQ (stream.read (piece, (int) sizeof (piece)), (int) sizeof (piece));
    EXPECT_EQ (std::memcmp (piece, static_cast<const char*> (first.getData()) + 5000, sizeof (piece)), 0);
}

TEST (TakeUpload, ToneAboveTheServicesNyquistIsFilteredOutNotFoldedDown)
{
    // At 96 kHz a take can hold 30 kHz, which 44.1 kHz cannot: without a low-pass first it
    // would come back as a loud 14.1 kHz tone.
    const auto take = writeTimedTake (freshFolder ("take-alias").getChildFile ("Bright.wav"), 96000.0, 1, 24, 0.25, std::nullopt, 0.5f,
                                      30000.0);
    larkhelm::ServiceFormStream stream (readerFor (take));
    ASSERT_TRUE (stream.openedOk());

    juce::MemoryBlock bytes;
    juce::MemoryOutputStream (bytes, false).writeFromInputStream (stream, -1);
    const auto* samples = reinterpret_cast<const juce::int16*> (static_cast<const char*> (bytes.getData()) + 44);
    const auto count = (int) stream.getNumFrames();

    double energy = 0.0;
    // The tone starts and stops abruptly, which spreads energy over all frequencies. A hundred
    // samples at each end are left out so that this is not counted as leakage.
    for (int i = 100; i < count - 100; ++i)
        energy += (double) samples[i] * samples[i];

    // Divided by the number of samples summed, then by 32768 to bring it to full scale.
    const auto rms = std::sqrt (energy / (count - 200)) / 32768.0;
    // A sine of amplitude 0.5 has an RMS of about 0.354; a hundredth of that, about 0.0035, is 40
    // dB below it.
    EXPECT_LT (rms, 0.5 / std::sqrt (2.0) / 100.0) << "at least 40 dB down";
}

TEST (TakeUpload, ATakeInTheServicesFormGoesAsItIsAndOneThatCannotBeReadFailsAsALocalFileError)
{
    const auto folder = freshFolder ("take-form");
    const auto ready = writeTimedTake (folder.getChildFile ("Ready.wav"), 44100.0, 2, 16, 0.1, 99);
    const auto notAudio = folder.getChildFile ("Broken.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not audio at all"));

    EXPECT_TRUE (larkhelm::isInServiceForm (ready));
    // Rate and channels match the file above, so the depth of 24 bits alone makes the difference.
    EXPECT_FALSE (larkhelm::isInServiceForm (writeTimedTake (folder.getChildFile ("Deep.wav"), 44100.0, 2, 24, 0.1, 99)));

    const auto own = larkhelm::openInServiceForm (ready);
    ASSERT_NE (own, nullptr);
    juce::MemoryBlock sent;
    juce::MemoryOutputStream (sent, false).writeFromInputStream (*own, -1);
    EXPECT_TRUE (sent == bytesOf (ready)) << "its own bytes, time reference and all";

    // The extension does not help: the contents decide, and text gives no stream.
    EXPECT_EQ (larkhelm::openInServiceForm (notAudio), nullptr);

    ScopedDevService service;
    larkhelm::UploadFields fields;
    fields.record = tenor();
    fields.artistName = "Tenor";
    fields.file = notAudio;
    fields.sendInServiceForm = true;

    AsyncTransfers transfers;
    std::optional<TransferOutcome> outcome;
    // The request is built from the unreadable file without complaint; the failure arrives through
    // the completion callback like any other outcome.
    transfers.start (larkhelm::buildUploadRequest (fields, service.token()), [&] (TransferOutcome o) { outcome = std::move (o); });
    ASSERT_TRUE (runUntil ([&] { return outcome.has_value(); }, 20000));
    EXPECT_EQ (outcome->reason, TransferReason::localFileError);
    EXPECT_TRUE (service.requestsTo ("upload").isEmpty()) << "nothing sent";
}

TEST (ResultTime, AResultIsGivenTheTakesTimeAtItsOwnRateOrLeftAsItIsWithTheReason)
{
    const auto folder = freshFolder ("carry-time");
    const auto rf64 = folder.getChildFile ("big.wav");
    {
        juce::MemoryOutputStream bytes;
        // Just enough of a header to be recognised: the RF64 mark, a size field with all bits set,
        // as RF64 uses when the real size is held elsewhere, and the WAVE form type. Zeros fill
        // the rest.
        bytes.write ("RF64", 4);
        bytes.writeInt (-1);
        bytes.write ("WAVE", 4);
        bytes.writeRepeatedByte (0, 64);
        ASSERT_TRUE (rf64.replaceWithData (bytes.getData(), bytes.getDataSize()));
    }
    const auto json = folder.getChildFile ("answer.wav");
    ASSERT_TRUE (json.replaceWithText ("{\"error\":\"not audio\"}"));

    struct Case
    {
        const char* name;
        juce::File result;
        larkhelm::TimeReference time;
        // Empty also means that the file is compared byte for byte with its state before the call.
        std::optional<juce::int64> expected; // nothing: left as it is
        juce::String reason;
    };

    // The first count, 4,800,001 * 44100 / 48000, is 4,410,000.92, so it must round up to
    // 4,410,001; cutting off would show. The second file already holds a time of 7, which has to
    // be replaced. A rate of 0 stands for unknown, and the count is then carried over unchanged.
    const Case cases[] = {
        { "a result at 44.1 kHz of a take at 48 kHz", writeTimedTake (folder.getChildFile ("a.wav"), 44100.0, 1, 16, 0.05, std::nullopt), { 4'800'001, 48000.0 }, 4'410'001, {} },
        { "a result at the take's rate", writeTimedTake (folder.getChildFile ("b.wav"), 48000.0, 1, 16, 0.05, 7), { 4'800'001, 48000.0 }, 4'800'001, {} },
        { "a take whose rate is not known", writeTimedTake (folder.getChildFile ("c.wav"), 44100.0, 1, 16, 0.05, std::nullopt), { 123, 0.0 }, 123, {} },
        { "a result that is no WAV file", json, { 5, 48000.0 }, std::nullopt, "it is not a WAV file" },
        { "an RF64 result", rf64, { 5, 48000.0 }, std::nullopt, "it is an RF64 file, which cannot hold one" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = bytesOf (c.result);
        // An empty string is the answer for success, so the cases with an expected time leave
        // their reason empty.
        EXPECT_EQ (larkhelm::carryTimeReference (c.result, c.time), c.reason);

        if (c.expected.has_value())
            EXPECT_EQ (larkhelm::readBroadcastWaveTime (c.result), c.expected);
        else
            EXPECT_TRUE (bytesOf (c.result) == before) << "as the service sent it";
    }
}

TEST (ResultTime, AResultThatCannotHoldTheTimeReferenceIsKeptAndSaysSo)
{
    ScopedDevService service;
    const auto folder = freshFolder ("result-kept");
    const auto take = writeTimedTake (folder.getChildFile ("Take.wav"), 48000.0, 1, 24, 0.2, 96000);

    // Written without a time reference on purpose: adding one has to make the file longer, which
    // the size limit below then prevents.
    const auto wave = folder.getChildFile ("served.wav");
    ASSERT_TRUE (writeTimedTake (wave, 44100.0, 1, 16, 0.2, std::nullopt).existsAsFile());

    struct Case
    {
        const char* name;
        juce::MemoryBlock served;
        bool limitFileSize; // the disk takes the result but not a byte more
        juce::String note;
    };

    const Case cases[] = {
        { "a result that is no WAV file", juce::MemoryBlock ("{\"odd\":true}", 12), false,
          "The result carries no time reference: it is not a WAV file" },
        { "a WAV result that cannot grow on the disk", bytesOf (wave), true,
          "The result carries no time reference: it could not be written into the file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        service.reset();
        // The path must agree with the address in the poll answer below, or the job would not find
        // this file.
        service.putFile ("/results/odd/Take.wav", c.served);

        RenderJob job;
        job.resultFolder = freshFolder ("result-kept-results");
        larkhelm::UploadFields fields;
        fields.record = tenor();
        fields.artistName = "Tenor";
        fields.file = take;

        // The job's own result is swapped for the odd one on the way.
        service.setAnswer ("poll", 200, "{\"status\":\"done\",\"audio_file_path\":\"" + service.baseUrl() + "results/odd/Take.wav\"}");
        job.start (fields, service.token());
        // The size limit holds for the whole process, so it is set only once the upload is over
        // and the result is the next large file to be written.
        ASSERT_TRUE (runUntil ([&] { return job.getStep() == RenderJob::Step::rendering; }, 20000));

        {
            std::optional<ScopedFileSizeLimit> limit;
            // The limit applies to each file by itself. One of exactly the served size can be
            // written, and the first byte beyond it fails.
            if (c.limitFileSize)
                limit.emplace ((rlim_t) c.served.getSize());

            // The braces end right after this wait, which restores the limit before the checks and
            // any failure messages write to files.
            ASSERT_TRUE (runUntil ([&] { return ! job.isBusy(); }, 20000));
        }

        EXPECT_EQ (job.getLastEnding(), RenderJob::Ending::done);
        EXPECT_TRUE (job.takeAlerts().isEmpty()) << "not a failure of the render";
        EXPECT_EQ (job.takeNotes().joinIntoString ("|"), c.note);
        ASSERT_TRUE (job.getResultFile().existsAsFile());
        EXPECT_TRUE (bytesOf (job.getResultFile()) == c.served) << "kept as the service sent it";
        // A single entry in the folder shows that the failed attempt to add the time neither
        // replaced the result nor left a second file.
        EXPECT_EQ (entriesBelow (job.resultFolder).size(), 1) << "no partial file beside it";
    }
}
