/*
 * Sends real requests to a local development service and checks what arrived there. Each test
 * starts its own ScopedDevService, which records requests by kind, and tests with several cases
 * call reset() before each one so that the counts belong to that case alone. The helpers join
 * building, transferring and reading into one call. On top of single requests, the tests follow a
 * whole render from catalogue to download, and check where the token goes when the service
 * redirects.
 */
#include <gtest/gtest.h>

#include "catalogue/CatalogueFetch.h"
#include "service/api/CatalogueIds.h"
#include "service/text/AddressEscaping.h"
#include "service/net/ServiceConfig.h"
#include "service/api/ServiceRequests.h"
#include "service/net/TransferQueue.h"
#include "support/ScopedDevService.h"
#include "support/SandboxHome.h"
#include "support/TestAudio.h"

using larkhelm::test::ScopedDevService;

namespace
{
/** How many header lines of the request carry this name, in any case. */
int countHeaders (const juce::var& request, const juce::String& name)
{
    // Counts in the list of pairs because a lookup by name gives one value and would hide a header
    // that was sent twice. A request without such a list counts as 0.
    int count = 0;

    if (auto* list = request["headerList"].getArray())
        for (const auto& pair : *list)
            if (pair[0].toString().equalsIgnoreCase (name))
                ++count;

    return count;
}

// Returns an invalid tree when the transfer got no answer. An answer with an unreadable body still
// gives a valid, empty tree, so isValid() tells a failed connection from a poor reply.
juce::ValueTree upload (const larkhelm::UploadFields& fields, const juce::String& token)
{
    const auto answer = larkhelm::performTransfer (larkhelm::buildUploadRequest (fields, token));
    return answer.answered() ? larkhelm::readAnswer (answer) : juce::ValueTree();
}

juce::ValueTree poll (int id, const juce::String& hash, const juce::String& token)
{
    const auto answer = larkhelm::performTransfer (larkhelm::buildPollRequest (id, hash, token));
    return answer.answered() ? larkhelm::readAnswer (answer) : juce::ValueTree();
}

// Sets the three properties even when the text is empty; the upload rules treat an empty model id
// like a missing one.
juce::ValueTree modelRecord (const juce::String& gpuModel, const juce::String& model, const juce::String& version)
{
    juce::ValueTree record (ids::object);
    record.setProperty (ids::modelIdGPU, gpuModel, nullptr);
    record.setProperty (ids::modelId, model, nullptr);
    record.setProperty (ids::version, version, nullptr);
    return record;
}
} // namespace

TEST (ServiceWire, CatalogueRequestCarriesExactlyTheBearerHeader)
{
    ScopedDevService service;

    // One token the service knows and two it does not. The unknown ones contain a space and
    // punctuation, which must arrive unescaped.
    for (const auto& token : juce::StringArray { service.token(), "two words", "x.Y_z-0~=" })
    {
        SCOPED_TRACE (token);
        service.reset();
        juce::ValueTree catalogue (ids::models);

        EXPECT_EQ (larkhelm::fetchCatalogueInto (catalogue, token),
                   token == service.token() ? larkhelm::CatalogueOutcome::accepted : larkhelm::CatalogueOutcome::refused);

        const auto requests = service.requestsTo ("catalogue");
        // One request even when the token is refused: a refusal is not retried. As an ASSERT it
        // also guards the indexing below.
        ASSERT_EQ (requests.size(), 1);
        EXPECT_EQ (requests[0]["method"].toString(), "GET");
        EXPECT_EQ (requests[0]["target"].toString(), "/api/db/models");
        EXPECT_EQ (requests[0]["headers"]["authorization"].toString(), "Bearer " + token);
        EXPECT_EQ (countHeaders (requests[0], "Authorization"), 1);
    }
}

TEST (ServiceWire, UploadSendsTheTextPartsInOrderThenTheFile)
{
    ScopedDevService service;
    const auto folder = larkhelm::test::freshFolder ("uploads");

    using larkhelm::test::AudioFileKind;
    const auto wav = folder.getChildFile ("Take 1.wav");
    const auto aiff = folder.getChildFile ("Take 2.aiff");
    const auto mp3 = folder.getChildFile ("Take 3.mp3");
    // Real audio in three formats, so the checks on type and size further down hold for more than
    // WAV input.
    ASSERT_TRUE (larkhelm::test::writeSine (wav, AudioFileKind::wav, 44100.0, 0.5, 440.0));
    ASSERT_TRUE (larkhelm::test::writeSine (aiff, AudioFileKind::aiff, 44100.0, 0.5, 440.0));
    ASSERT_TRUE (larkhelm::test::writeSine (mp3, AudioFileKind::mp3, 44100.0, 0.5, 440.0));

    struct Case
    {
        juce::ValueTree record;
        bool autoPredict;
        double pitch;
        juce::File file;
        juce::StringArray parts;
    };
    // Together the cases cover the GPU id, the fallback to the other id and no id at all, the ends
    // of the pitch range used here, and fractions on both sides of zero that are sent as 0.
    const Case cases[] = {
        { modelRecord ("gpu-1", "cpu-1", "3"), true, 3.0, wav, { "modelIdGPU=gpu-1", "auto_transpose=true", "transpose=3", "modelVersion=3", "artistName=Tenor" } },
        { modelRecord ("", "cpu-2", ""), false, -12.0, aiff, { "modelId=cpu-2", "auto_transpose=false", "transpose=-12", "modelVersion=", "artistName=Tenor" } },
        { modelRecord ("", "", "1.0"), false, 12.0, mp3, { "auto_transpose=false", "transpose=12", "modelVersion=1.0", "artistName=Tenor" } },
        { modelRecord ("gpu-1", "", ""), false, 0.7, wav, { "modelIdGPU=gpu-1", "auto_transpose=false", "transpose=0", "modelVersion=", "artistName=Tenor" } },
        { modelRecord ("gpu-1", "", ""), true, -0.7, mp3, { "modelIdGPU=gpu-1", "auto_transpose=true", "transpose=0", "modelVersion=", "artistName=Tenor" } },
        { juce::ValueTree(), false, 0.0, aiff, { "auto_transpose=false", "transpose=0", "modelVersion=", "artistName=Tenor" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName() + ": " + c.parts.joinIntoString (" "));
        service.reset();

        const auto answer = upload ({ c.record, c.autoPredict, c.pitch, "Tenor", c.file }, service.token());
        // Stops the case here, since without an answer there may be no recorded request to look
        // at.
        ASSERT_TRUE (answer.isValid()) << "no answer stream";

        const auto requests = service.requestsTo ("upload");
        ASSERT_EQ (requests.size(), 1);
        const auto& request = requests[0];

        EXPECT_EQ (request["method"].toString(), "POST");
        EXPECT_EQ (request["target"].toString(), "/v1/upload-infer/");
        EXPECT_EQ (request["headers"]["authorization"].toString(), "Bearer " + service.token());
        EXPECT_EQ (countHeaders (request, "Authorization"), 1);
        EXPECT_TRUE (request["headers"]["content-type"].toString().startsWith ("multipart/form-data"));

        const auto* parts = request["parts"].getArray();
        ASSERT_NE (parts, nullptr);
        // The one extra part is the file. An exact count also rules out parts that the table does
        // not list.
        ASSERT_EQ (parts->size(), c.parts.size() + 1);

        juce::StringArray textParts;

        // Walks the parts by position: a file part sent before the text parts would fail the
        // isFile check.
        for (int i = 0; i < c.parts.size(); ++i)
        {
            EXPECT_FALSE ((bool) (*parts)[i]["isFile"]);
            textParts.add ((*parts)[i]["name"].toString() + "=" + (*parts)[i]["value"].toString());
        }

        EXPECT_EQ (textParts, c.parts);

        const auto& filePart = parts->getReference (parts->size() - 1);
        EXPECT_TRUE ((bool) filePart["isFile"]);
        EXPECT_EQ (filePart["name"].toString(), "upload");
        EXPECT_EQ (filePart["filename"].toString(), c.file.getFileName());
        // Sent as audio/wav for the AIFF and MP3 files too, while the file name keeps its real
        // extension.
        EXPECT_EQ (filePart["contentType"].toString(), "audio/wav");
        // The same size as on disk: the file is uploaded as it is, with no conversion on the way.
        EXPECT_EQ ((juce::int64) filePart["size"], c.file.getSize());
    }
}

TEST (ServiceWire, PollPostsTheHashToTheJobAddress)
{
    ScopedDevService service;

    struct Case
    {
        int id;
        juce::String hash;
        const char* target;
    };
    // The hash "a b&c=d" would break into two fields if it were sent unescaped. The service has to
    // decode it to the same text and see a single field.
    const Case cases[] = {
        { 42, "3f2a", "/api/infer/42" },
        { -5, "3f2a", "/api/infer/-5" },
        { 42, "", "/api/infer/42" },
        { 7, "a b&c=d", "/api/infer/7" },
    };

    for (const auto& c : cases)
    {
        // The inner parentheses make a juce::String first; without them the expression would add
        // two char pointers, which does not compile.
        SCOPED_TRACE (c.target + (" " + c.hash));
        service.reset();

        const auto answer = poll (c.id, c.hash, service.token());
        // Valid means here that the service answered at all. What it says about the job is not
        // looked at.
        EXPECT_TRUE (answer.isValid()) << "no answer stream";

        const auto requests = service.requestsTo ("poll");
        ASSERT_EQ (requests.size(), 1);
        EXPECT_EQ (requests[0]["method"].toString(), "POST");
        EXPECT_EQ (requests[0]["target"].toString(), c.target);
        EXPECT_EQ (requests[0]["headers"]["authorization"].toString(), "Bearer " + service.token());
        EXPECT_EQ (requests[0]["headers"]["content-type"].toString(), "application/x-www-form-urlencoded");
        EXPECT_EQ (requests[0]["fieldOrder"], juce::var (juce::Array<juce::var> { "infer_hash" }));
        EXPECT_EQ (requests[0]["fields"]["infer_hash"].toString(), c.hash);
    }
}

TEST (ServiceWire, RenderRoundTripReadsIdHashAndResultPath)
{
    ScopedDevService service;
    const auto input = larkhelm::test::freshFolder ("round trip").getChildFile ("Take 1.wav");
    ASSERT_TRUE (larkhelm::test::writeSine (input, larkhelm::test::AudioFileKind::wav, 44100.0, 0.5, 440.0));

    juce::ValueTree catalogue (ids::models);
    ASSERT_EQ (larkhelm::fetchCatalogueInto (catalogue, service.token()), larkhelm::CatalogueOutcome::accepted);
    // The fetched list is a child of the tree passed in and has the same type, so the record is
    // found one level further down.
    const auto record = catalogue.getChildWithName (ids::models).getChildWithProperty (ids::artistName, "Tenor");
    ASSERT_TRUE (record.isValid());

    const auto answer = upload ({ record, false, 2.0, "Tenor", input }, service.token());
    ASSERT_TRUE (answer.hasProperty (ids::id));
    const auto id = (int) answer[ids::id];
    const auto hash = answer[ids::inferHash].toString();

    // Starts out invalid. Such a tree has no properties, so the loop below polls at least once.
    juce::ValueTree status;

    // Gives up after 200 rounds with 100 ms of sleep each, about 20 seconds plus the time of the
    // polls. A poll without an answer gives an invalid tree and just leads to the next round.
    for (int attempt = 0; attempt < 200 && ! status.hasProperty (ids::audioFilePath); ++attempt)
    {
        juce::Thread::sleep (100);
        status = poll (id, hash, service.token());
    }

    ASSERT_TRUE (status.hasProperty (ids::audioFilePath));
    const auto path = status[ids::audioFilePath].toString();
    EXPECT_TRUE (path.endsWith ("/Take 1.wav")) << path;

    // The rebuilt address fetches the file; the download carries no token.
    const auto address = larkhelm::rebuildResultUrl (path);
    EXPECT_TRUE (larkhelm::isFetchableAddress (address));

    // Clears the record, so that the first "result" request below is the download made here.
    service.reset();
    juce::MemoryBlock bytes;
    // Fetches through a plain juce::URL and not performTransfer, which shows that the address
    // alone is enough to get the file.
    ASSERT_TRUE (juce::URL (address).readEntireBinaryStream (bytes));
    EXPECT_GT (bytes.getSize(), 44u);
    EXPECT_EQ (countHeaders (service.requestsTo ("result")[0], "Authorization"), 0);
}

TEST (ServiceWire, RedirectsCarryTheTokenOnlyToTheSameHostAndPort)
{
    ScopedDevService service;
    const auto port = juce::String (service.port());

    struct Case
    {
        // Empty selects the service's built-in redirect; otherwise this is the address to redirect
        // to.
        juce::String location;
        bool keepsToken;
    };
    const Case cases[] = {
        { {}, false }, // the same target on 127.0.0.2
        { "http://localhost:" + port + "/api/db/models", false },
        { "http://127.0.0.1:" + port + "/api/db/models?again=1", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.location);
        service.reset();

        if (c.location.isEmpty())
            service.setFault ("catalogue", "redirect", 1, 302);
        else
            service.setRedirect ("catalogue", c.location, 1, 302);

        juce::ValueTree catalogue (ids::models);
        const auto outcome = larkhelm::fetchCatalogueInto (catalogue, service.token());

        const auto requests = service.requestsTo ("catalogue");
        // The original request and the one that follows the redirect. The redirect applies once,
        // so the second request gets a normal answer.
        ASSERT_EQ (requests.size(), 2);
        EXPECT_EQ (requests[0]["headers"]["authorization"].toString(), "Bearer " + service.token());
        EXPECT_EQ (countHeaders (requests[1], "Authorization"), c.keepsToken ? 1 : 0);
        // Follows from the header check: a second request without the token is refused by the
        // service, one with it gets the catalogue.
        EXPECT_EQ (outcome, c.keepsToken ? larkhelm::CatalogueOutcome::accepted : larkhelm::CatalogueOutcome::refused);
    }

    // A redirected poll never brings the token to the other host either: after a 302
    // the body is dropped and a GET follows; a 307 cannot replay the streamed body, so
    // nothing follows at all.
    for (const auto status : { 302, 307 })
    {
        SCOPED_TRACE (status);
        service.reset();
        service.setFault ("poll", "redirect", 1, status);
        // The returned tree is ignored, because the proof lies in what the service recorded.
        poll (42, "3f2a", service.token());

        int followed = 0;
        // Looks through requests of every kind, as the followed one arrives as a GET and is
        // recognised by the address it reached, not by its kind.
        const auto all = service.requests();

        if (auto* list = all.getArray())
        {
            for (const auto& request : *list)
            {
                if (request["address"].toString() == "127.0.0.2")
                {
                    ++followed;
                    EXPECT_EQ (countHeaders (request, "Authorization"), 0);
                }
            }
        }

        // Without this count the header check above could pass for 302 simply because no second
        // request was made.
        EXPECT_EQ (followed, status == 302 ? 1 : 0);
    }
}
