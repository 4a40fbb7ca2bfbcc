#include "support/DevService.h"
#include "support/SandboxHome.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace larkhelm::test
{
namespace
{
struct Answer
{
    bool connected = false;
    int status = 0;
    juce::String body;
    juce::StringPairArray headers;

    juce::var json() const { return juce::JSON::parse (body); }
};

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
    const auto name = audioFilePath.fromLastOccurrenceOf ("/", false, false);
    const auto prefix = audioFilePath.dropLastCharacters (name.length()).replace (" ", "%20");
    return juce::URL (prefix + juce::URL::addEscapeChars (name, false));
}

juce::File download (const juce::URL& url, const juce::String& name)
{
    const auto target = freshFolder ("download").getChildFile (name);
    juce::MemoryBlock bytes;
    const auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress));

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
    return reader != nullptr ? (int) reader->bitsPerSample : 0;
}

juce::File sineFile (const juce::String& name, double frequency, double seconds = 2.0)
{
    const auto file = freshFolder ("input").getChildFile (name);
    EXPECT_TRUE (writeSine (file, AudioFileKind::wav, 44100.0, seconds, frequency, 1, 0.5f));
    return file;
}

double middlePitch (const juce::File& file)
{
    double sampleRate = 0.0;
    const auto audio = readAudio (file, &sampleRate);
    const auto quarter = audio.getNumSamples() / 4;
    return audio.getNumSamples() > 0 ? estimateFrequency (audio, sampleRate, quarter, quarter * 2) : 0.0;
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

    struct Refused { const char* header; };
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
    EXPECT_NEAR (resultAudio.getNumSamples(), inputAudio.getNumSamples(), inputAudio.getNumSamples() / 100);
    EXPECT_NEAR (middlePitch (result), 880.0, 880.0 * 0.02);

    const auto uploads = service.requestsTo ("upload");
    ASSERT_EQ (uploads.size(), 1);
    const auto& record = uploads.getReference (0);
    EXPECT_EQ (record["headers"]["authorization"].toString(), "Bearer test-token");
    EXPECT_EQ (record["address"].toString(), "127.0.0.1");

    const auto* parts = record["parts"].getArray();
    ASSERT_NE (parts, nullptr);
    ASSERT_EQ (parts->size(), 6);

    const std::pair<const char*, const char*> textParts[] { { "modelIdGPU", "gpu-tenor" }, { "auto_transpose", "false" },
                                                            { "transpose", "12" }, { "modelVersion", "3.0" }, { "artistName", "Tenor" } };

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
    EXPECT_EQ (polls.getFirst()["fields"]["infer_hash"].toString(), job["infer_hash"].toString());
    EXPECT_EQ (polls.getFirst()["path"].toString(), "/api/infer/" + job["id"].toString());
}

TEST (DevService, AiffAndMp3UploadsAreDecodedAndNamedAfterTheUpload)
{
    ScopedDevService::Options options;
    options.jobSeconds = 0.0;
    ScopedDevService service (options);

    struct Case { AudioFileKind kind; const char* name; const char* resultName; };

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
        EXPECT_NEAR (middlePitch (result), 165.0, 165.0 * 0.02) << c.name;
    }
}

TEST (DevService, AutomaticTranspositionMovesTowardTheArtistsRange)
{
    ScopedDevService::Options options;
    options.jobSeconds = 0.0;
    ScopedDevService service (options);
    const auto input = sineFile ("take.wav", 440.0);

    struct Case { const char* artist; int steps; double pitch; };
    // Soprano sits at 440 Hz already; Bass lies more than an octave down, so the shift stops at -12.
    for (const auto& c : { Case { "Soprano", 0, 440.0 }, Case { "Bass", -12, 220.0 } })
    {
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
    const auto settled = pollUntilSettled (service, job);
    EXPECT_EQ (settled["status"].toString(), "failed");
    EXPECT_FALSE (settled.hasProperty ("audio_file_path"));

    struct Broken { const char* what; juce::URL url; juce::String headers; };
    const auto multipartHeader = bearer ("test-token") + "\r\nContent-Type: multipart/form-data; boundary=XYZ";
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

    const auto wrongHash = request (juce::URL (service.baseUrl() + "api/infer/" + job["id"].toString()).withParameter ("infer_hash", "0"),
                                    true, bearer ("test-token"));
    EXPECT_FALSE (wrongHash.json().hasProperty ("audio_file_path"));
    EXPECT_TRUE (wrongHash.json().hasProperty ("error"));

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
    const auto redirected = request (juce::URL (service.baseUrl() + "api/db/models"), false, bearer ("test-token"), 0);
    EXPECT_EQ (redirected.status, 302);
    EXPECT_EQ (redirected.headers["Location"], service.secondBaseUrl() + "api/db/models");

    const auto onSecond = fetchCatalogue (service, "test-token");
    service.setFault ("catalogue", "redirect");
    const auto direct = request (juce::URL (service.secondBaseUrl() + "api/db/models"), false, bearer ("test-token"), 0);
    EXPECT_TRUE (direct.json().hasProperty ("models"));

    const auto records = service.requestsTo ("catalogue");
    ASSERT_EQ (records.size(), 3);
    EXPECT_EQ (records[2]["address"].toString(), "127.0.0.2");
    EXPECT_EQ (records[2]["host"].toString(), "127.0.0.2:" + juce::String (service.port()));
    EXPECT_TRUE (onSecond.json().hasProperty ("models"));

    // A truncated picture announces its whole length but stops short.
    const auto full = download (juce::URL (service.baseUrl() + "images/Tenor.png"), "full.png");
    service.setFault ("image", "truncate", 1);
    const auto cut = download (juce::URL (service.baseUrl() + "images/Tenor.png"), "cut.png");
    EXPECT_GT (full.getSize(), 0);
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

    const juce::MemoryBlock bytes ("odd\0bytes", 9);
    service.putFile ("/images/odd name (1).png", bytes);
    juce::MemoryBlock served;
    download (juce::URL (service.baseUrl() + "images/odd%20name%20(1).png"), "odd.png").loadFileAsData (served);
    EXPECT_EQ (served, bytes);

    for (auto outside : { "images/..%2F..%2Fetc%2Fpasswd", "images/%2e%2e/uploads", "uploads/x", "results/..%2Fimages%2FTenor.png",
                          "images/" })
    {
        const auto answer = request (juce::URL (service.baseUrl() + outside), false);
        EXPECT_EQ (answer.status, 404) << outside;
        EXPECT_FALSE (answer.body.contains ("root:")) << outside;
    }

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
    EXPECT_EQ (array.body, "[{\"artistName\":\"x\",\"imageThumbnail\":\"http://127.0.0.1:" + juce::String (service.port()) + "/images/a b.png\"}]");

    service.setCatalogue ({});
    EXPECT_TRUE (fetchCatalogue (service, "test-token").body.isEmpty());

    service.restoreCatalogue();
    EXPECT_TRUE (fetchCatalogue (service, "test-token").json().hasProperty ("models"));
}

TEST (DevService, PointsTheEnvironmentAtItselfWhileItLives)
{
    const auto before = juce::SystemStats::getEnvironmentVariable ("LARKHELM_WEB_BASE_URL", "unset");
    int port = 0;

    {
        ScopedDevService service;
        port = service.port();
        EXPECT_EQ (juce::SystemStats::getEnvironmentVariable ("LARKHELM_WEB_BASE_URL", {}), service.baseUrl());
        EXPECT_EQ (juce::SystemStats::getEnvironmentVariable ("LARKHELM_UPLOAD_URL", {}), service.uploadUrl());

        service.stop();
        EXPECT_FALSE (service.isRunning());
        EXPECT_FALSE (fetchCatalogue (service, "test-token").connected);
    }

    EXPECT_GT (port, 0);
    EXPECT_EQ (juce::SystemStats::getEnvironmentVariable ("LARKHELM_WEB_BASE_URL", "unset"), before);
}
} // namespace larkhelm::test
