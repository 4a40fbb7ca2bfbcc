/*
 * Drives the development service over real HTTP and checks that its answers, faults and records
 * are what the other tests can build on. Small helpers send one request each and return an Answer;
 * an upload gives a job, which is polled until it names a result that can be downloaded and
 * measured. Faults are set per endpoint before a request, and the service's own record shows
 * afterwards what arrived and how it was answered. Two classes cover what a plain request cannot:
 * an answer that is held back, and a body that stops halfway.
 */
#include "support/ScopedDevService.h"
#include "support/SandboxHome.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <thread>

namespace larkhelm::test
{
namespace
{
// An answer that never came leaves connected false and the rest at its defaults, so tests check
// connected before they trust a missing property to mean a refusal.
struct Answer
{
    bool connected = false;
    int status = 0;
    juce::String body;
    juce::StringPairArray headers;

    // Text that is not JSON parses to a void value. Looking up a property on that gives void
    // again, so callers can test for a property without checking the parse first.
    juce::var json() const { return juce::JSON::parse (body); }
};

// JUCE fills in the status and headers through pointers into the local answer, and an error status
// still gives a stream with its body. With redirects at 0 the caller sees the redirect itself
// instead of the page behind it.
Answer request (juce::URL url, bool post, const juce::String& headers = {}, int redirects = 5)
{
    Answer answer;
    const auto stream = url.createInputStream (juce::URL::InputStreamOptions (post ? juce::URL::ParameterHandling::inPostData
                                                                                   : juce::URL::ParameterHandling::inAddress)
                                                   .withExtraHeaders (headers)
                                                   .withConnectionTimeoutMs (5000)
                                                   .withNumRedirectsToFollow (redirects)
                                                   .withStatusCode (&answer.status)
                                                   .withResponseHeaders (&answer.headers));

    if (stream != nullptr)
    {
        answer.connected = true;
        answer.body = stream->readEntireStreamAsString();
    }

    return answer;
}

juce::String bearer (const juce::String& token)
{
    return "Authorization: Bearer " + token;
}

Answer fetchCatalogue (const ScopedDevService& service, const juce::String& token)
{
    return request (juce::URL (service.baseUrl() + "api/db/models"), false, bearer (token));
}

Answer upload (const ScopedDevService& service, const juce::File& file, const juce::String& artist, const juce::String& transpose,
               bool autoTranspose)
{
    // The order of these parameters is tested: the upload test compares the recorded parts by
    // index, with the file last. The model id is derived from the artist, so "Tenor" sends
    // "gpu-tenor".
    const auto url = juce::URL (service.uploadUrl())
                         .withParameter ("modelIdGPU", "gpu-" + artist.toLowerCase())
                         .withParameter ("auto_transpose", autoTranspose ? "true" : "false")
                         .withParameter ("transpose", transpose)
                         .withParameter ("modelVersion", "3.0")
                         .withParameter ("artistName", artist)
                         .withFileToUpload ("upload", file, "audio/wav");
    return request (url, true, bearer (service.token()));
}

Answer poll (const ScopedDevService& service, const juce::var& job)
{
    const auto url = juce::URL (service.baseUrl() + "api/infer/" + job["id"].toString()).withParameter ("infer_hash", job["infer_hash"].toString());
    return request (url, true, bearer (service.token()));
}

// Polls like the app does until the answer names the result or the job has failed.
juce::var pollUntilSettled (const ScopedDevService& service, const juce::var& job, int* runningAnswers = nullptr)
{
    // Up to 600 rounds with a pause of 100 ms allow about a minute, plus the time of the requests.
    // A job that is still unsettled then gives a void value, on which the callers' property checks
    // fail.
    for (int attempt = 0; attempt < 600; ++attempt)
    {
        const auto answer = poll (service, job).json();

        if (answer.hasProperty ("audio_file_path") || answer["status"] == "failed")
            return answer;

        if (runningAnswers != nullptr && answer["status"] == "running")
            ++*runningAnswers;

        juce::Thread::sleep (100);
    }

    return {};
}

// The address the app downloads from: the last segment escaped, spaces before it too.
juce::URL resultAddress (const juce::String& audioFilePath)
{
    // For ".../results/1/My Take (1).wav" the name is what follows the last slash and becomes
    // "My%20Take%20(1).wav". Only spaces are replaced in the part before it, since full escaping
    // would also change the slashes and the colon.
    const auto name = audioFilePath.fromLastOccurrenceOf ("/", false, false);
    const auto prefix = audioFilePath.dropLastCharacters (name.length()).replace (" ", "%20");
    return juce::URL (prefix + juce::URL::addEscapeChars (name, false));
}

juce::File download (const juce::URL& url, const juce::String& name)
{
    const auto target = freshFolder ("download").getChildFile (name);
    juce::MemoryBlock bytes;
    const auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress));

    // Whatever arrived is kept and no failure is reported here: an answer cut short gives a
    // shorter file, which the truncation test measures, and callers have to check the content
    // themselves.
    if (stream != nullptr)
        stream->readIntoMemoryBlock (bytes);

    target.replaceWithData (bytes.getData(), bytes.getSize());
    return target;
}

int bitsPerSampleOf (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // An unreadable file gives 0, which no test here expects as a bit depth.
    return reader != nullptr ? (int) reader->bitsPerSample : 0;
}

juce::File sineFile (const juce::String& name, double frequency, double seconds = 2.0)
{
    const auto file = freshFolder ("input").getChildFile (name);
    // EXPECT is used because ASSERT returns from the function without a value, which does not
    // compile in one that returns a file.
    EXPECT_TRUE (writeSine (file, AudioFileKind::wav, 44100.0, seconds, frequency, 1, 0.5f));
    return file;
}

double middlePitch (const juce::File& file)
{
    double sampleRate = 0.0;
    const auto audio = readAudio (file, &sampleRate);
    const auto quarter = audio.getNumSamples() / 4;
    // Audio without samples gives 0 instead of reaching the estimate. No test expects a pitch near
    // 0, so a failed download shows up as a wrong pitch.
    return audio.getNumSamples() > 0 ? estimateFrequency (audio, sampleRate, quarter, quarter * 2) : 0.0;
}

// A request on its own thread, for answers that the service withholds. On destruction it
// releases every held answer first, so that a failed expectation cannot leave it hanging.
class BackgroundRequest
{
public:
    BackgroundRequest (ScopedDevService& serviceToUse, std::function<Answer()> send)
        : service (serviceToUse),
          thread ([this, send = std::move (send)] {
              // The answer is stored before the flag is set, so a thread that sees finished as
              // true can rely on the request being over.
              answer = send();
              finished = true;
          })
    {
    }

    // The release has to come before the join, because the thread may be waiting for the very
    // answer that is held. After waitForAnswer the thread is no longer joinable and nothing is
    // released.
    ~BackgroundRequest()
    {
        if (thread.joinable())
        {
            service.release();
            thread.join();
        }
    }

    bool hasFinished() const { return finished; }

    // Blocks until the request ends, so a held answer must be released first. Joining also makes
    // the answer readable from this thread, and a second call returns the same answer again.
    Answer waitForAnswer()
    {
        if (thread.joinable())
            thread.join();

        return answer;
    }

private:
    // Held by reference and used in the destructor, so the service has to be declared before the
    // request in a test and is then destroyed after it.
    ScopedDevService& service;
    Answer answer;
    std::atomic<bool> finished { false };
    // Declared last on purpose: members are built in this order, and the thread starts at once and
    // writes to answer and finished, which must exist by then. It is also the first to be
    // destroyed.
    std::thread thread;
};

// An upload written by hand on a socket, so that a test decides when (and whether) the rest
// of the body follows: a client library always sends a request whole, and a dropped
// connection in the middle of a body is exactly what these tests need.
class RawUpload
{
public:
    RawUpload (const ScopedDevService& service, int fileBytes)
    {
        // Seeding with the size makes the contents the same on every run for a given size.
        juce::Random random (fileBytes);
        juce::MemoryOutputStream body;
        body << "--XYZ\r\nContent-Disposition: form-data; name=\"artistName\"\r\n\r\nTenor\r\n"
             << "--XYZ\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"take.wav\"\r\n"
             << "Content-Type: audio/wav\r\n\r\n";

        for (int i = 0; i < fileBytes; ++i)
            body.writeByte ((char) random.nextInt (256));

        body << "\r\n--XYZ--\r\n";
        // The body is built in full before anything is sent, because the head has to announce its
        // exact length. The constructor sends the head only; the body waits for sendUpTo.
        bodyBytes = body.getMemoryBlock();

        connected = socket.connect ("127.0.0.1", service.port(), 5000);
        juce::MemoryOutputStream head;
        // "Connection: close" asks the service to close after answering, which is how readAnswer
        // knows that the answer is complete.
        head << "POST /v1/upload-infer/ HTTP/1.1\r\nHost: 127.0.0.1:" << service.port() << "\r\n"
             << "Authorization: Bearer " << service.token() << "\r\n"
             << "Content-Type: multipart/form-data; boundary=XYZ\r\n"
             << "Content-Length: " << (int) bodyBytes.getSize() << "\r\nConnection: close\r\n\r\n";
        connected = connected && write (head.getData(), head.getDataSize());
    }

    juce::int64 bodySize() const { return (juce::int64) bodyBytes.getSize(); }

    /** Sends the body up to `end` bytes from its start. */
    bool sendUpTo (size_t end)
    {
        // The end is a position in the body, not a count: after sendUpTo (16384), a call with the
        // body's full size sends from byte 16384 on. Each call must therefore reach at least as
        // far as the one before. Ends past the body are cut to its size.
        const auto from = sent;
        sent = juce::jmin (end, bodyBytes.getSize());
        return connected && write (static_cast<const char*> (bodyBytes.getData()) + from, sent - from);
    }

    void close() { socket.close(); }

    /** The JSON of the answer, read until the service closes the connection. */
    juce::var readAnswer()
    {
        juce::MemoryBlock answer;
        // The deadline keeps a service that never closes from hanging the test. Waiting in steps
        // of 100 ms lets the loop look at the clock even when nothing arrives.
        const auto end = juce::Time::getMillisecondCounter() + 10000;

        while (juce::Time::getMillisecondCounter() < end)
        {
            const auto ready = socket.waitUntilReady (true, 100);

            if (ready < 0)
                break;

            if (ready == 0)
                continue;

            char buffer[4096];
            const auto got = socket.read (buffer, sizeof (buffer), false);

            // Zero means that the service has closed the connection, the normal end here; a
            // negative count is an error. What was read until then is still parsed.
            if (got <= 0)
                break;

            answer.append (buffer, (size_t) got);
        }

        // The head ends at the first empty line, and what follows it is the JSON. An answer
        // without that line gives empty text and so a value without properties.
        return juce::JSON::parse (answer.toString().fromFirstOccurrenceOf ("\r\n\r\n", false, false));
    }

private:
    bool write (const void* data, size_t size)
    {
        // A write that took fewer bytes than asked counts as a failure, since the position in sent
        // would no longer match what went out.
        return socket.write (data, (int) size) == (int) size;
    }

    juce::StreamingSocket socket;
    juce::MemoryBlock bodyBytes;
    size_t sent = 0;
    bool connected = false;
};

juce::Array<juce::File> storedUploads (const ScopedDevService& service)
{
    return service.dataFolder().getChildFile ("uploads").findChildFiles (juce::File::findFiles, true);
}
} // namespace

TEST (DevService, CatalogueAnswersModelsOnlyForTheAcceptedToken)
{
    ScopedDevService service;
    ASSERT_TRUE (service.isRunning());

    const auto accepted = fetchCatalogue (service, "test-token");
    ASSERT_TRUE (accepted.connected);
    const auto catalogue = accepted.json();
    const auto* models = catalogue["models"].getArray();
    ASSERT_NE (models, nullptr) << accepted.body;
    // A test further down compares an exact list of fields, but here only a lower bound is set, so
    // the service may gain models without breaking this.
    ASSERT_GE (models->size(), 5);

    juce::StringArray names;

    for (const auto& record : *models)
    {
        names.add (record["artistName"].toString());

        for (auto field : { "artistName", "modelIdGPU", "modelId", "version", "imageThumbnail", "audioPreviewUrl", "bio" })
            EXPECT_TRUE (record.hasProperty (field)) << field;

        EXPECT_EQ (record["imageThumbnail"].toString(), service.baseUrl() + "images/" + record["artistName"].toString() + ".png");
        EXPECT_TRUE (record["audioPreviewUrl"].toString().startsWith (service.baseUrl() + "clips/"));
    }

    EXPECT_TRUE (names.contains ("Tenor"));

    struct Refused
    {
        const char* header;
    };
    // Apart from a wrong token this covers an empty one, the right token without "Bearer", and no
    // header at all. Each must still get an answer, with status 401 and an error in JSON.
    for (const auto& refused : { Refused { "Authorization: Bearer wrong-token" }, Refused { "Authorization: Bearer " },
                                 Refused { "Authorization: test-token" }, Refused { "" } })
    {
        const auto answer = request (juce::URL (service.baseUrl() + "api/db/models"), false, refused.header);
        ASSERT_TRUE (answer.connected);
        EXPECT_FALSE (answer.json().hasProperty ("models")) << refused.header;
        EXPECT_TRUE (answer.json().hasProperty ("error")) << refused.header;
        EXPECT_EQ (answer.status, 401);
    }
}

TEST (DevService, UploadIsConvertedAnOctaveUpAndRecordedPartByPart)
{
    ScopedDevService::Options options;
    options.jobSeconds = 1.0; // long enough for the first poll to find the job running
    ScopedDevService service (options);
    const auto input = sineFile ("My Take (1).wav", 440.0);

    // Twelve semitones up double the frequency, so the 440 Hz sine has to come back at 880 Hz.
    const auto uploaded = upload (service, input, "Tenor", "12", false);
    const auto job = uploaded.json();
    ASSERT_TRUE (job.hasProperty ("id")) << uploaded.body;
    EXPECT_EQ (job["infer_hash"].toString().length(), 32);

    int runningAnswers = 0;
    const auto done = pollUntilSettled (service, job, &runningAnswers);
    EXPECT_GE (runningAnswers, 1) << "the job reports running before its result";
    ASSERT_TRUE (done.hasProperty ("audio_file_path")) << juce::JSON::toString (done);
    EXPECT_EQ (done["audio_file_path"].toString(), service.baseUrl() + "results/" + job["id"].toString() + "/My Take (1).wav");

    const auto result = download (resultAddress (done["audio_file_path"]), "result.wav");
    double inputRate = 0.0, resultRate = 0.0;
    const auto inputAudio = readAudio (input, &inputRate);
    const auto resultAudio = readAudio (result, &resultRate);
    ASSERT_GT (resultAudio.getNumSamples(), 0);
    EXPECT_EQ (bitsPerSampleOf (result), 16);
    EXPECT_EQ (resultRate, inputRate);
    // One percent of two seconds at 44100 Hz is 882 samples, which leaves room for the conversion
    // to round the length.
    EXPECT_NEAR (resultAudio.getNumSamples(), inputAudio.getNumSamples(), inputAudio.getNumSamples() / 100);
    // Two percent is 17.6 Hz here. A semitone is about six percent, so a shift that is wrong by a
    // single step still fails.
    EXPECT_NEAR (middlePitch (result), 880.0, 880.0 * 0.02);

    const auto uploads = service.requestsTo ("upload");
    ASSERT_EQ (uploads.size(), 1);
    const auto& record = uploads.getReference (0);
    EXPECT_EQ (record["headers"]["authorization"].toString(), "Bearer test-token");
    EXPECT_EQ (record["address"].toString(), "127.0.0.1");

    const auto* parts = record["parts"].getArray();
    ASSERT_NE (parts, nullptr);
    ASSERT_EQ (parts->size(), 6);

    const std::pair<const char*, const char*> textParts[] { { "modelIdGPU", "gpu-tenor" }, { "auto_transpose", "false" }, { "transpose", "12" }, { "modelVersion", "3.0" }, { "artistName", "Tenor" } };

    // The five text parts have to come in the order they were given, and the file is the sixth.
    // The size check above keeps these indexes in range.
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ ((*parts)[i]["name"].toString(), textParts[i].first);
        EXPECT_EQ ((*parts)[i]["value"].toString(), textParts[i].second);
        EXPECT_FALSE ((bool) (*parts)[i]["isFile"]);
    }

    const auto& filePart = (*parts)[5];
    EXPECT_EQ (filePart["name"].toString(), "upload");
    EXPECT_EQ (filePart["filename"].toString(), "My Take (1).wav");
    EXPECT_EQ (filePart["contentType"].toString(), "audio/wav");
    EXPECT_EQ ((juce::int64) filePart["size"], input.getSize());

    const auto polls = service.requestsTo ("poll");
    ASSERT_FALSE (polls.isEmpty());
    // The poll has to carry the hash from the upload's answer as a form field, while the job's id
    // is part of the path.
    EXPECT_EQ (polls.getFirst()["fields"]["infer_hash"].toString(), job["infer_hash"].toString());
    EXPECT_EQ (polls.getFirst()["path"].toString(), "/api/infer/" + job["id"].toString());
}

TEST (DevService, AiffAndMp3UploadsAreDecodedAndNamedAfterTheUpload)
{
    ScopedDevService::Options options;
    options.jobSeconds = 0.0;
    ScopedDevService service (options);

    struct Case
    {
        AudioFileKind kind;
        const char* name;
        const char* resultName;
    };

    // Only the last extension is replaced, so "a.b.aiff" gives "a.b.wav" and keeps its inner dot.
    for (const auto& c : { Case { AudioFileKind::aiff, "a.b.aiff", "a.b.wav" }, Case { AudioFileKind::mp3, "Take 1.mp3", "Take 1.wav" } })
    {
        const auto input = freshFolder ("input").getChildFile (c.name);
        ASSERT_TRUE (writeSine (input, c.kind, 44100.0, 2.0, 330.0, 2, 0.5f)) << c.name;

        const auto job = upload (service, input, "Alto", "-12", false).json();
        const auto done = pollUntilSettled (service, job);
        ASSERT_TRUE (done.hasProperty ("audio_file_path")) << c.name << ": " << juce::JSON::toString (done);
        EXPECT_TRUE (done["audio_file_path"].toString().endsWith ("/" + juce::String (c.resultName))) << done["audio_file_path"].toString();

        const auto result = download (resultAddress (done["audio_file_path"]), "decoded.wav");
        EXPECT_EQ (bitsPerSampleOf (result), 16) << c.name;
        // A shift of -12 halves the frequency, from 330 to 165 Hz. It can be measured only if the
        // upload was decoded properly, so this checks the decoding too.
        EXPECT_NEAR (middlePitch (result), 165.0, 165.0 * 0.02) << c.name;
    }
}

TEST (DevService, AutomaticTranspositionMovesTowardTheArtistsRange)
{
    ScopedDevService::Options options;
    options.jobSeconds = 0.0;
    ScopedDevService service (options);
    const auto input = sineFile ("take.wav", 440.0);

    struct Case
    {
        const char* artist;
        int steps;
        double pitch;
    };
    // Soprano sits at 440 Hz already; Bass lies more than an octave down, so the shift stops at -12.
    for (const auto& c : { Case { "Soprano", 0, 440.0 }, Case { "Bass", -12, 220.0 } })
    {
        // The request also asks for 5 steps by hand. Neither expected value is 5, so the test
        // fails if that number is used while automatic transposition is on.
        const auto job = upload (service, input, c.artist, "5", true).json();
        const auto done = pollUntilSettled (service, job);
        ASSERT_TRUE (done.hasProperty ("audio_file_path")) << c.artist;
        EXPECT_EQ ((int) done["transpose_applied"], c.steps) << c.artist;
        EXPECT_NEAR (middlePitch (download (resultAddress (done["audio_file_path"]), "auto.wav")), c.pitch, c.pitch * 0.02) << c.artist;
    }
}

TEST (DevService, UnreadableUploadsAndBrokenBodiesAreRefusedWithoutAnId)
{
    ScopedDevService service;

    // Not audio: accepted on the wire, but the job ends as failed and never names a result.
    const auto garbage = freshFolder ("garbage").getChildFile ("noise.wav");
    garbage.replaceWithText ("this is not a wave file");
    const auto job = upload (service, garbage, "Tenor", "0", false).json();
    ASSERT_TRUE (job.hasProperty ("id"));
    // The upload is answered with an id all the same; the content turns out to be unusable only
    // when the job runs, so the failure has to be read from a poll.
    const auto settled = pollUntilSettled (service, job);
    EXPECT_EQ (settled["status"].toString(), "failed");
    EXPECT_FALSE (settled.hasProperty ("audio_file_path"));

    struct Broken
    {
        const char* what;
        juce::URL url;
        juce::String headers;
    };
    const auto multipartHeader = bearer ("test-token") + "\r\nContent-Type: multipart/form-data; boundary=XYZ";
    // The first body stops inside a value, with no closing boundary. The second does send a file,
    // but under the name "other" instead of "upload". The last is sound apart from its token.
    const Broken broken[] {
        { "cut-off multipart", juce::URL (service.uploadUrl()).withPOSTData ("--XYZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nhel"), multipartHeader },
        { "no file part", juce::URL (service.uploadUrl()).withParameter ("artistName", "Tenor").withFileToUpload ("other", garbage, "audio/wav"), bearer ("test-token") },
        { "form body", juce::URL (service.uploadUrl()).withParameter ("artistName", "Tenor"), bearer ("test-token") },
        { "wrong token", juce::URL (service.uploadUrl()).withFileToUpload ("upload", garbage, "audio/wav"), bearer ("nope") },
    };

    for (const auto& b : broken)
    {
        const auto answer = request (b.url, true, b.headers);
        ASSERT_TRUE (answer.connected) << b.what;
        EXPECT_TRUE (answer.json().hasProperty ("error")) << b.what << ": " << answer.body;
        EXPECT_FALSE (answer.json().hasProperty ("id")) << b.what;
    }

    // The id is real but the hash is not, so knowing a job's number is not enough to learn about
    // it.
    const auto wrongHash = request (juce::URL (service.baseUrl() + "api/infer/" + job["id"].toString()).withParameter ("infer_hash", "0"),
                                    true, bearer ("test-token"));
    EXPECT_FALSE (wrongHash.json().hasProperty ("audio_file_path"));
    EXPECT_TRUE (wrongHash.json().hasProperty ("error"));

    // After all the refused requests the service must still run and answer a normal one.
    EXPECT_TRUE (service.isRunning());
    EXPECT_TRUE (fetchCatalogue (service, "test-token").json().hasProperty ("models"));
}

TEST (DevService, FaultsShapeTheNextAnswersOnly)
{
    ScopedDevService service;

    struct Case
    {
        const char* mode;
        std::function<void (const Answer&)> check;
    };

    // Each check describes the one faulty answer. "nonjson" keeps status 200 and so fails only on
    // parsing, while "missing" is a proper JSON object that lacks the models. "delay" ends in a
    // normal answer.
    const Case cases[] {
        { "nonjson", [] (const Answer& a) { EXPECT_EQ (a.status, 200); EXPECT_TRUE (a.json().isVoid()); } },
        { "missing", [] (const Answer& a) { EXPECT_NE (a.json().getDynamicObject(), nullptr); EXPECT_FALSE (a.json().hasProperty ("models")); } },
        { "error", [] (const Answer& a) { EXPECT_EQ (a.status, 500); EXPECT_TRUE (a.body.contains ("<html>")); } },
        { "drop", [] (const Answer& a) { EXPECT_FALSE (a.connected); } },
        { "delay", [] (const Answer& a) { EXPECT_TRUE (a.json().hasProperty ("models")); } },
    };

    for (const auto& c : cases)
    {
        service.reset();
        // The count of 1 limits the fault to the next request, and the one after it must be
        // normal. The value 200 is no error status, so the "error" case falls back to 500, which
        // its check expects.
        service.setFault ("catalogue", c.mode, 1, 200);
        c.check (fetchCatalogue (service, "test-token"));
        EXPECT_TRUE (fetchCatalogue (service, "test-token").json().hasProperty ("models")) << c.mode << " outlived its count";

        const auto records = service.requestsTo ("catalogue");
        ASSERT_EQ (records.size(), 2) << c.mode;
        EXPECT_EQ (records[0]["fault"].toString(), c.mode);
        EXPECT_FALSE (records[1].hasProperty ("fault"));
    }

    // A redirect points at the second loopback address, which answers without redirecting.
    service.reset();
    service.setFault ("catalogue", "redirect", 1);
    // Following no redirects is what makes the 302 and its Location visible.
    const auto redirected = request (juce::URL (service.baseUrl() + "api/db/models"), false, bearer ("test-token"), 0);
    EXPECT_EQ (redirected.status, 302);
    EXPECT_EQ (redirected.headers["Location"], service.secondBaseUrl() + "api/db/models");

    const auto onSecond = fetchCatalogue (service, "test-token");
    // Without a count this redirect stays in force, and the second address still has to answer
    // directly. If it redirected as well, a client that follows would go round in circles.
    service.setFault ("catalogue", "redirect");
    const auto direct = request (juce::URL (service.secondBaseUrl() + "api/db/models"), false, bearer ("test-token"), 0);
    EXPECT_TRUE (direct.json().hasProperty ("models"));

    const auto records = service.requestsTo ("catalogue");
    // The three are the redirected request, a normal one to the first address after the fault was
    // used up, and the one sent straight to the second address, which is therefore at index 2.
    ASSERT_EQ (records.size(), 3);
    EXPECT_EQ (records[2]["address"].toString(), "127.0.0.2");
    EXPECT_EQ (records[2]["host"].toString(), "127.0.0.2:" + juce::String (service.port()));
    EXPECT_TRUE (onSecond.json().hasProperty ("models"));

    // A truncated picture announces its whole length but stops short.
    const auto full = download (juce::URL (service.baseUrl() + "images/Tenor.png"), "full.png");
    service.setFault ("image", "truncate", 1);
    const auto cut = download (juce::URL (service.baseUrl() + "images/Tenor.png"), "cut.png");
    EXPECT_GT (full.getSize(), 0);
    // The full picture is fetched first as the measure; the cut one has to be shorter, and the
    // check above rules out that both are empty.
    EXPECT_LT (cut.getSize(), full.getSize());
}

TEST (DevService, ServesPicturesClipsAndPutFilesWithoutTokenButNothingOutside)
{
    ScopedDevService service;

    const auto picture = download (juce::URL (service.baseUrl() + "images/Tenor.png"), "Tenor.png");
    const auto image = juce::ImageFileFormat::loadFrom (picture);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 120);
    EXPECT_EQ (image.getHeight(), 120);

    double clipRate = 0.0;
    const auto clip = readAudio (download (juce::URL (service.baseUrl() + "clips/Soprano.wav"), "Soprano.wav"), &clipRate);
    ASSERT_GT (clipRate, 0.0);
    EXPECT_GT (clip.getNumSamples() / clipRate, 2.0);
    EXPECT_GT (clip.getMagnitude (0, clip.getNumSamples()), 0.1f);

    // The length is given because of the zero byte in the middle: 3 + 1 + 5 bytes. It shows that
    // files are stored and served as bytes, not as text.
    const juce::MemoryBlock bytes ("odd\0bytes", 9);
    // The file is stored under its plain name and fetched under the escaped one, so the service
    // has to decode the path before it looks the file up.
    service.putFile ("/images/odd name (1).png", bytes);
    juce::MemoryBlock served;
    download (juce::URL (service.baseUrl() + "images/odd%20name%20(1).png"), "odd.png").loadFileAsData (served);
    EXPECT_EQ (served, bytes);

    // The slashes and dots are percent-encoded so that they reach the service as they are, and
    // decoding them there must not lead out of the served folder. A folder by itself is not served
    // either.
    for (auto outside : { "images/..%2F..%2Fetc%2Fpasswd", "images/%2e%2e/uploads", "uploads/x", "results/..%2Fimages%2FTenor.png",
                          "images/" })
    {
        const auto answer = request (juce::URL (service.baseUrl() + outside), false);
        EXPECT_EQ (answer.status, 404) << outside;
        EXPECT_FALSE (answer.body.contains ("root:")) << outside;
    }

    // The record must not be empty, or the loop over it would pass without having checked a single
    // request.
    const auto assets = service.requests();
    ASSERT_NE (assets.getArray(), nullptr);
    EXPECT_FALSE (assets.getArray()->isEmpty());

    for (const auto& record : *assets.getArray())
        EXPECT_FALSE (record["headers"].hasProperty ("authorization"));
}

TEST (DevService, CatalogueCanBeReplacedVerbatim)
{
    ScopedDevService service;

    service.setCatalogue (R"([{"artistName":"x","imageThumbnail":"{base}/images/a b.png"}])");
    const auto array = fetchCatalogue (service, "test-token");
    // {base} turns into the address without its closing slash, unlike baseUrl(), which ends in
    // one. The space in "a b.png" is not escaped: apart from the placeholder the text goes out as
    // given.
    EXPECT_EQ (array.body, "[{\"artistName\":\"x\",\"imageThumbnail\":\"http://127.0.0.1:" + juce::String (service.port()) + "/images/a b.png\"}]");

    service.setCatalogue ({});
    EXPECT_TRUE (fetchCatalogue (service, "test-token").body.isEmpty());

    service.restoreCatalogue();
    EXPECT_TRUE (fetchCatalogue (service, "test-token").json().hasProperty ("models"));
}

TEST (DevService, PointsTheEnvironmentAtItselfWhileItLives)
{
    // The value from before is kept for comparison, with "unset" for a missing variable, so that
    // the test holds whether or not the variable was set outside.
    const auto before = juce::SystemStats::getEnvironmentVariable ("LARKHELM_WEB_BASE_URL", "unset");
    int port = 0;

    {
        ScopedDevService service;
        port = service.port();
        EXPECT_EQ (juce::SystemStats::getEnvironmentVariable ("LARKHELM_WEB_BASE_URL", {}), service.baseUrl());
        EXPECT_EQ (juce::SystemStats::getEnvironmentVariable ("LARKHELM_UPLOAD_URL", {}), service.uploadUrl());

        // Stopping does not end the object's life; the environment is compared again only after
        // the scope has closed.
        service.stop();
        EXPECT_FALSE (service.isRunning());
        EXPECT_FALSE (fetchCatalogue (service, "test-token").connected);
    }

    EXPECT_GT (port, 0);
    EXPECT_EQ (juce::SystemStats::getEnvironmentVariable ("LARKHELM_WEB_BASE_URL", "unset"), before);
}
TEST (DevService, HeldAnswersWaitForTheirReleaseAndAreThenMarkedAnswered)
{
    ScopedDevService service;
    // Without a count this hold applies to every catalogue request until it is cleared, while the
    // image's hold is used up by one.
    service.setFault ("catalogue", "hold");
    service.setFault ("image", "hold", 1);

    // Both requests need threads of their own, because a held answer would block the test before
    // it could release it.
    BackgroundRequest catalogue (service, [&] { return fetchCatalogue (service, "test-token"); });
    BackgroundRequest image (service, [&] { return request (juce::URL (service.baseUrl() + "images/Tenor.png"), false); });

    const auto any = [] (const juce::var&) { return true; };
    // The request is recorded before it is answered, so the record can be looked at while its
    // answer is still held back.
    const auto heldCatalogue = service.waitForRequest ("catalogue", any);
    const auto heldImage = service.waitForRequest ("image", any);
    EXPECT_EQ (heldCatalogue["fault"].toString(), "hold");
    EXPECT_FALSE ((bool) heldCatalogue["answered"]);
    EXPECT_FALSE ((bool) heldImage["answered"]);
    EXPECT_FALSE (catalogue.hasFinished());
    EXPECT_FALSE (image.hasFinished());

    // Releasing one endpoint leaves the other's answer held.
    EXPECT_EQ (service.release ("image"), 1);
    const auto picture = image.waitForAnswer();
    EXPECT_EQ (picture.status, 200);
    EXPECT_TRUE (picture.body.isNotEmpty());
    // The mark may be set slightly after the client has the whole answer, so the test waits for it
    // instead of reading the record once.
    service.waitForRequest ("image", [] (const juce::var& r) { return (bool) r["answered"]; });

    EXPECT_FALSE (catalogue.hasFinished());
    EXPECT_FALSE ((bool) service.requestsTo ("catalogue").getFirst()["answered"]);

    // Called without an endpoint it releases whatever is held, and the number it returns shows
    // that only the catalogue's answer was left.
    EXPECT_EQ (service.release(), 1);
    EXPECT_TRUE (catalogue.waitForAnswer().json().hasProperty ("models"));
    service.waitForRequest ("catalogue", [] (const juce::var& r) { return (bool) r["answered"]; });

    // The image's hold was for one request only; the catalogue's stays until cleared.
    EXPECT_EQ (request (juce::URL (service.baseUrl() + "images/Tenor.png"), false).status, 200);
    // The hold on the catalogue is still set. Without this the next fetch would be held too, and
    // on this thread nothing could release it.
    service.clearFaults();
    EXPECT_TRUE (fetchCatalogue (service, "test-token").json().hasProperty ("models"));
    EXPECT_EQ (service.release(), 0);
}

TEST (DevService, DroppedAndTruncatedAnswersStayUnanswered)
{
    ScopedDevService service;

    for (auto mode : { "drop", "truncate" })
    {
        service.reset();
        service.setFault ("image", mode, 1);
        request (juce::URL (service.baseUrl() + "images/Tenor.png"), false);
        request (juce::URL (service.baseUrl() + "images/Tenor.png"), false);

        // The second, normal answer is marked once sent; the first, cut short, never is.
        service.waitForRequest ("image", [] (const juce::var& r) { return ! r.hasProperty ("fault") && (bool) r["answered"]; });
        // Waiting for the second answer first means that the first had its chance to be marked, so
        // finding it unmarked is not just a matter of looking too early.
        const auto records = service.requestsTo ("image");
        ASSERT_EQ (records.size(), 2) << mode;
        EXPECT_EQ (records[0]["fault"].toString(), mode);
        EXPECT_FALSE ((bool) records[0]["answered"]) << mode;
    }
}

TEST (DevService, ThrottledUploadIsRecordedWhileItsBodyArrives)
{
    ScopedDevService service;
    const auto input = sineFile ("slow take.wav", 440.0, 2.0); // about 176 kB
    // The last number is the rate in bytes per second. At 60000, about 176 kB take close to three
    // seconds, long enough to see the count grow while the body is on its way.
    service.setFault ("upload", "throttle", 1, 60000);

    BackgroundRequest client (service, [&] { return upload (service, input, "Tenor", "0", false); });

    const auto started = service.waitForRequest ("upload", [] (const juce::var& r) { return (juce::int64) r["bodyRead"] > 0; });
    EXPECT_FALSE ((bool) started["complete"]);
    EXPECT_FALSE ((bool) started["aborted"]);
    EXPECT_FALSE ((bool) started["answered"]);
    EXPECT_EQ (started["fault"].toString(), "throttle");
    // bodySize is the announced length with boundaries and part headers, so it is larger than the
    // file alone.
    EXPECT_GT ((juce::int64) started["bodySize"], input.getSize());

    const auto firstCount = (juce::int64) started["bodyRead"];
    // The condition asks for a larger count and an unfinished body at once; a record that has
    // already completed would not show progress.
    const auto growing = service.waitForRequest ("upload", [firstCount] (const juce::var& r) { return ! (bool) r["complete"] && (juce::int64) r["bodyRead"] > firstCount; });
    EXPECT_EQ ((int) growing["sequence"], (int) started["sequence"]) << "the same record is filled in";
    EXPECT_FALSE (client.hasFinished());

    const auto job = client.waitForAnswer().json();
    EXPECT_TRUE (job.hasProperty ("id"));

    const auto records = service.requestsTo ("upload");
    ASSERT_EQ (records.size(), 1);
    const auto& whole = records.getReference (0);
    EXPECT_TRUE ((bool) whole["complete"]);
    EXPECT_FALSE ((bool) whole["aborted"]);
    EXPECT_FALSE (whole.hasProperty ("bodyError"));
    ASSERT_NE (whole["parts"].getArray(), nullptr);
    EXPECT_EQ (whole["parts"].getArray()->size(), 6);
    EXPECT_EQ ((juce::int64) whole["parts"][5]["size"], input.getSize());
    // bodyRead counts the contents of the parts without their headers, so the file's size is the
    // least it can be once everything has arrived.
    EXPECT_GE ((juce::int64) whole["bodyRead"], input.getSize());
    EXPECT_EQ (whole["fields"]["artistName"].toString(), "Tenor");
    service.waitForRequest ("upload", [] (const juce::var& r) { return (bool) r["answered"]; });
}

TEST (DevService, UploadsAreRecordedBeforeTheirBodyIsWholeAndAbortedWhenTheClientGoes)
{
    ScopedDevService service;

    struct Case
    {
        const char* what;
        int bytesPerSecond;
        bool finish;
    };
    // Aborted cases first: the finished uploads then get ids 1 and 2, so no job came before.
    const Case cases[] { { "closed", 0, false },
                         { "closed while throttled", 32000, false },
                         { "finished", 0, true },
                         { "finished while throttled", 32000, true } };
    // Raised only by finished uploads. The second of them must get 2 although a reset lies in
    // between, so neither a reset nor an aborted upload may change the numbering.
    auto expectedId = 1;

    for (const auto& c : cases)
    {
        service.reset();

        if (c.bytesPerSecond > 0)
            service.setFault ("upload", "throttle", 1, c.bytesPerSecond);

        RawUpload raw (service, 48 * 1024);
        // A third of the 48 KiB file at most goes out and then the connection stays open, which
        // fixes the upload in its unfinished state while the record is checked.
        ASSERT_TRUE (raw.sendUpTo (16 * 1024)) << c.what;

        const auto partial = service.waitForRequest ("upload", [] (const juce::var& r) { return (juce::int64) r["bodyRead"] > 0; });
        EXPECT_FALSE ((bool) partial["complete"]) << c.what;
        EXPECT_FALSE ((bool) partial["aborted"]) << c.what;
        EXPECT_FALSE ((bool) partial["answered"]) << c.what;
        EXPECT_EQ ((juce::int64) partial["bodySize"], raw.bodySize()) << c.what;
        // Less than the 16384 bytes sent, because the part headers among them are not counted.
        EXPECT_LT ((juce::int64) partial["bodyRead"], 16 * 1024) << c.what;

        if (c.finish)
        {
            ASSERT_TRUE (raw.sendUpTo ((size_t) raw.bodySize())) << c.what;
            const auto answer = raw.readAnswer();
            // The number is raised inside the check, so it moves on only when an answer has been
            // compared. A void answer reads as 0 and fails.
            EXPECT_EQ ((int) answer["id"], expectedId++) << c.what << ": " << juce::JSON::toString (answer);

            const auto whole = service.requestsTo ("upload").getFirst();
            EXPECT_TRUE ((bool) whole["complete"]) << c.what;
            EXPECT_FALSE ((bool) whole["aborted"]) << c.what;
            // 5 + 49152 gives 49157, the contents of the two parts. The announced body is larger
            // because of its boundaries and headers.
            EXPECT_EQ ((juce::int64) whole["bodyRead"], 5 + 48 * 1024) << c.what; // "Tenor" and the file
            EXPECT_EQ (whole["fields"]["artistName"].toString(), "Tenor") << c.what;
        }
        else
        {
            raw.close();
            const auto aborted = service.waitForRequest ("upload", [] (const juce::var& r) { return (bool) r["aborted"]; });
            EXPECT_FALSE ((bool) aborted["complete"]) << c.what;
            EXPECT_FALSE ((bool) aborted["answered"]) << c.what;
            EXPECT_FALSE (aborted.hasProperty ("bodyError")) << c.what;
            // What had arrived of the file must be gone once the upload is marked as aborted,
            // since no job will ever use it.
            EXPECT_TRUE (storedUploads (service).isEmpty()) << c.what << ": " << storedUploads (service).getFirst().getFullPathName();
        }
    }

    // A body that arrived whole but is not sound multipart is refused, not aborted.
    service.reset();
    const auto cut = request (juce::URL (service.uploadUrl()).withPOSTData ("--XYZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nhel"), true,
                              bearer ("test-token") + "\r\nContent-Type: multipart/form-data; boundary=XYZ");
    EXPECT_TRUE (cut.json().hasProperty ("error"));
    // A refused body is neither complete nor aborted; only bodyError tells it from an upload that
    // is still arriving.
    const auto refused = service.waitForRequests ("upload", 1).getFirst();
    EXPECT_FALSE ((bool) refused["complete"]);
    EXPECT_FALSE ((bool) refused["aborted"]);
    EXPECT_TRUE (refused["bodyError"].toString().isNotEmpty());
}

TEST (DevService, LatencySetAtStartOrByConfigDelaysEveryAnswer)
{
    ScopedDevService::Options options;
    options.extraArgs = { "--latency", "300" };
    ScopedDevService service (options);

    struct Target
    {
        const char* what;
        std::function<Answer()> send;
        int status;
    };

    // The unknown path is included so that the delay is shown to cover error answers as well as
    // good ones.
    const Target targets[] = {
        { "catalogue", [&] { return fetchCatalogue (service, "test-token"); }, 200 },
        { "picture", [&] { return request (juce::URL (service.baseUrl() + "images/Tenor.png"), false); }, 200 },
        { "unknown path", [&] { return request (juce::URL (service.baseUrl() + "no/such/thing"), false); }, 404 },
    };

    // Each answer waits at least the latency in force: a lower bound on the time the delay
    // causes, which an ignored setting cannot meet. How fast answers come is not tested.
    const auto checkDelay = [&] (int latencyMs) {
        for (const auto& t : targets)
        {
            // The clock starts before the request and stops once the whole body is read, so time
            // spent elsewhere can only lengthen the measure and never make a missing delay pass
            // unfairly short.
            const auto started = juce::Time::getMillisecondCounterHiRes();
            const auto answer = t.send();
            const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

            EXPECT_EQ (answer.status, t.status) << t.what << " with " << latencyMs << " ms";
            EXPECT_GE (elapsed, latencyMs) << t.what << " was answered before the latency of " << latencyMs << " ms";
        }
    };

    checkDelay (300);
    // The second latency is higher than the first, so a service that kept the old 300 ms would
    // fail the lower bound of 700.
    service.setLatency (700);
    EXPECT_EQ ((int) juce::JSON::parse (service.control ("_control/config", {}, false))["latencyMs"], 700) << "the config reports it";
    checkDelay (700);

    service.setLatency (0);
    for (const auto& t : targets)
        EXPECT_EQ (t.send().status, t.status) << t.what << " without latency";
}

TEST (DevService, ErrorFaultsAnswerTheChosenStatusWithAnHtmlPage)
{
    ScopedDevService service;
    // No job has run in this test, so a result is put in place by hand. Without it the last
    // request for this target would find nothing and could not give 200.
    service.putFile ("/results/1/take.wav", juce::MemoryBlock ("RIFF", 4));

    struct Target
    {
        const char* endpoint;
        const char* path;
    };
    const Target targets[] { { "result", "results/1/take.wav" }, { "image", "images/Tenor.png" }, { "clip", "clips/Alto.wav" } };

    // value 0 and values that are not error statuses fall back to 500.
    const std::pair<int, int> statuses[] { { 403, 403 }, { 404, 404 }, { 500, 500 }, { 503, 503 }, { 0, 500 }, { 200, 500 } };

    for (const auto& target : targets)
    {
        for (const auto& [value, expected] : statuses)
        {
            // Each fault is good for one request, and each is followed by exactly one, so no
            // status carries over into the next round.
            service.setFault (target.endpoint, "error", 1, value);
            const auto answer = request (juce::URL (service.baseUrl() + target.path), false);
            EXPECT_EQ (answer.status, expected) << target.endpoint << " " << value;
            EXPECT_TRUE (answer.body.contains ("<html>")) << target.endpoint << " " << value;
            EXPECT_TRUE (answer.body.contains ("<title>" + juce::String (expected))) << answer.body;
            EXPECT_TRUE (answer.headers["Content-Type"].startsWith ("text/html")) << target.endpoint << " " << value;
        }

        EXPECT_EQ (request (juce::URL (service.baseUrl() + target.path), false).status, 200) << target.endpoint << " outlived its count";
    }
}

TEST (DevService, ControlRequestsWithoutTheSecretOrFromABrowserAreRefusedAndChangeNothing)
{
    ScopedDevService service;
    // Leaves one request in the record and thereby something to lose: a reset that got through
    // would show below as a count of 0.
    fetchCatalogue (service, "test-token");
    const auto secret = service.secretHeader();

    struct Case
    {
        const char* what;
        juce::String headers;
    };
    // The first four have no valid secret; the longer one begins with the right secret, so
    // comparing only its start would let it in. The others carry the right secret but an Origin
    // header or a content type that an HTML form can send. "Text/Plain" checks that case and
    // parameters make no difference.
    const Case cases[] {
        { "no secret", "Content-Type: application/json\r\n" },
        { "wrong secret", "X-Larkhelm-Control: " + juce::String::repeatedString ("0", 32) + "\r\nContent-Type: application/json\r\n" },
        { "longer secret", "X-Larkhelm-Control: " + service.controlSecret() + "0\r\n" },
        { "empty secret", "X-Larkhelm-Control: \r\n" },
        { "origin", secret + "Origin: http://127.0.0.1:8000\r\nContent-Type: application/json\r\n" },
        { "null origin", secret + "Origin: null\r\n" },
        { "url-encoded form", secret + "Content-Type: application/x-www-form-urlencoded\r\n" },
        { "multipart form", secret + "Content-Type: multipart/form-data; boundary=x\r\n" },
        { "plain text", secret + "Content-Type: Text/Plain; charset=utf-8\r\n" },
    };

    const auto bytes = [] (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); };

    for (const auto& c : cases)
    {
        const auto refusedFault = service.sendControl ("POST", "_control/faults", bytes (R"({"endpoint":"catalogue","mode":"error"})"), c.headers);
        EXPECT_EQ (refusedFault.status, 403) << c.what;
        EXPECT_EQ (service.sendControl ("POST", "_control/config", bytes (R"({"token":"stolen","latencyMs":5000})"), c.headers).status, 403) << c.what;
        EXPECT_EQ (service.sendControl ("POST", "_control/reset", {}, c.headers).status, 403) << c.what;
        EXPECT_EQ (service.sendControl ("POST", "_control/release", {}, c.headers).status, 403) << c.what;
        EXPECT_EQ (service.sendControl ("POST", "_control/file?path=%2Fimages%2FTenor.png", bytes ("x"), c.headers).status, 403) << c.what;
        // An unknown route also gives 403 and not 404, so the check has to come before the route
        // is looked up.
        EXPECT_EQ (service.sendControl ("POST", "_control/no-such-route", {}, c.headers).status, 403) << c.what;

        const auto listing = service.sendControl ("GET", "_control/requests", {}, c.headers);
        EXPECT_EQ (listing.status, 403) << c.what;
        // The status alone is not enough here, since the body must not carry the records along
        // with the refusal.
        EXPECT_FALSE (listing.body.contains ("sequence")) << c.what;
    }

    // Nothing changed: no fault, the same token and latency, the record and the picture kept.
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (service.control ("_control/faults", {}, false)), true), "{}");
    const auto config = juce::JSON::parse (service.control ("_control/config", {}, false));
    EXPECT_EQ (config["token"].toString(), "test-token");
    EXPECT_EQ ((int) config["latencyMs"], 0);
    EXPECT_EQ (service.requestsTo ("catalogue").size(), 1);
    EXPECT_TRUE (fetchCatalogue (service, "test-token").json().hasProperty ("models"));
    // The refused calls tried to replace this picture with the single letter "x", which would not
    // load as an image.
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (download (juce::URL (service.baseUrl() + "images/Tenor.png"), "kept.png")).isValid());

    // The same calls with the secret and a JSON type go through.
    const auto allowed = service.sendControl ("POST", "_control/faults", bytes (R"({"endpoint":"catalogue","mode":"error"})"),
                                              secret + "Content-Type: application/json\r\n");
    EXPECT_EQ (allowed.status, 200) << allowed.body;
    EXPECT_EQ (fetchCatalogue (service, "test-token").status, 500);
}

TEST (DevService, AuthorizationIsRedactedUnlessSecretsAreRecorded)
{
    ScopedDevService::Options options;
    options.recordSecrets = false;
    ScopedDevService service (options);

    fetchCatalogue (service, "test-token");
    upload (service, sineFile ("take.wav", 440.0, 0.2), "Tenor", "0", false);

    for (auto endpoint : { "catalogue", "upload" })
    {
        const auto records = service.waitForRequests (endpoint, 1);
        ASSERT_FALSE (records.isEmpty()) << endpoint;
        EXPECT_EQ (records[0]["headers"]["authorization"].toString(), "Bearer <redacted>") << endpoint;

        auto listed = false;
        ASSERT_NE (records[0]["headerList"].getArray(), nullptr);

        // Headers are recorded twice, as an object and as a list of pairs, and the value has to be
        // hidden in both. The flag stays false when the list lacks the header, so a missing entry
        // fails as well.
        for (const auto& pair : *records[0]["headerList"].getArray())
            if (pair[0].toString().equalsIgnoreCase ("authorization"))
                listed = pair[1].toString() == "Bearer <redacted>";

        EXPECT_TRUE (listed) << endpoint;
    }

    // Searches the whole record as text, which also catches the token in a field that is not
    // looked at above.
    EXPECT_FALSE (service.control ("_control/requests", {}, false).contains ("test-token"));
}

TEST (DevService, RequestRecordKeepsTheLastTenThousand)
{
    ScopedDevService service;
    // Ten more than are kept, so the first ten must be dropped: the oldest record left is /cap/10
    // and the newest /cap/10009.
    constexpr int total = 10010;

    // One kept-alive client: it waits for each answer, and opens a new connection each time
    // the service closes one at its keep-alive limit.
    httplib::Client client ("127.0.0.1", service.port());
    client.set_keep_alive (true);
    client.set_connection_timeout (5);

    // ASSERT ends the test at the first request that fails; the numbers checked below hold only if
    // all of them arrived.
    for (int i = 0; i < total; ++i)
        ASSERT_TRUE (client.Get ("/cap/" + std::to_string (i))) << i;

    const auto all = service.requests();
    ASSERT_NE (all.getArray(), nullptr);
    const auto& records = *all.getArray();
    ASSERT_EQ (records.size(), 10000);
    EXPECT_EQ (records.getFirst()["target"].toString(), "/cap/" + juce::String (total - 10000));
    EXPECT_EQ (records.getLast()["target"].toString(), "/cap/" + juce::String (total - 1));

    // Numbers that rise by one show that the dropped requests all came from the front and that
    // none is missing or doubled in between.
    for (int i = 1; i < records.size(); ++i)
        ASSERT_EQ ((int) records[i]["sequence"], (int) records[i - 1]["sequence"] + 1) << i;

    // Numbering goes on after a reset.
    const auto last = (int) records.getLast()["sequence"];
    service.reset();
    request (juce::URL (service.baseUrl() + "cap/after"), false);
    const auto after = service.requests();
    ASSERT_EQ (after.getArray()->size(), 1);
    // Numbers are not used again after a reset, so a record from before it cannot be mistaken for
    // a newer one.
    EXPECT_GT ((int) after[0]["sequence"], last);
}

} // namespace test
