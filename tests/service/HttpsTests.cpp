#include <gtest/gtest.h>

#include "catalogue/CatalogueFetch.h"
#include "service/api/CatalogueIds.h"
#include "service/api/AnswerMeaning.h"
#include "service/api/RenderJob.h"
#include "service/api/ServiceRequests.h"
#include "service/net/TransferQueue.h"
#include "service/EnvironmentOverride.h"
#include "support/SandboxHome.h"
#include "support/ScopedDevService.h"
#include "support/TestAudio.h"

using namespace larkhelm::test;

namespace
{
// The TLS folder is what makes the service speak https; default options give plain http, as the
// last test uses.
ScopedDevService::Options httpsOptions (const juce::String& folderName)
{
    ScopedDevService::Options options;
    options.tlsFolder = freshFolder (folderName);
    return options;
}

/** The catalogue's first artist and a take, as a window would hand them to a render. */
larkhelm::UploadFields firstArtistWith (const juce::File& take, const juce::String& token)
{
    // A failed fetch is reported here but does not stop the helper, which has to return a value.
    // The record is then an invalid tree, so callers check isValid() before they render.
    juce::ValueTree catalogue (ids::models);
    EXPECT_EQ (larkhelm::fetchCatalogueInto (catalogue, token), larkhelm::CatalogueOutcome::accepted);

    larkhelm::UploadFields fields;
    // The record shares its node with the catalogue by reference count and so outlives the local
    // tree.
    fields.record = catalogue.getChildWithName (ids::models).getChild (0);
    fields.artistName = fields.record[ids::artistName].toString();
    fields.pitch = 2.0;
    fields.file = take;
    return fields;
}

/** A render's fields for an artist of the local service, without fetching the catalogue. */
larkhelm::UploadFields tenorWith (const juce::File& take)
{
    larkhelm::UploadFields fields;
    fields.record = juce::ValueTree (ids::object);
    fields.record.setProperty (ids::modelIdGPU, "1", nullptr);
    fields.artistName = "Tenor";
    fields.file = take;
    return fields;
}

juce::File writeHttpsTake (const juce::String& name)
{
    const auto take = freshFolder ("https-takes").getChildFile (name);
    EXPECT_TRUE (writeSine (take, AudioFileKind::wav, 44100.0, 1.0, 220.0));
    return take;
}

/** Runs a render to its end on the message thread; returns the alerts it left. */
juce::StringArray renderToTheEnd (RenderJob& job, const larkhelm::UploadFields& fields, const juce::String& token)
{
    // start() returns while the job is still under way, so the message loop has to run until
    // isBusy() turns false. A job that never ends fails at the time limit instead of hanging the
    // test.
    job.start (fields, token);
    EXPECT_TRUE (runUntil ([&] { return ! job.isBusy(); }, 60000));
    return job.takeAlerts();
}
} // namespace

TEST (Https, AWholeRenderGoesOverHttpsWithTheTestAuthority)
{
    ScopedDevService service (httpsOptions ("https-render"));
    ASSERT_TRUE (service.baseUrl().startsWith ("https://127.0.0.1:"));
    ASSERT_TRUE (service.authorityFile().existsAsFile());
    EnvironmentOverride trust ("LARKHELM_CA_FILE", service.authorityFile().getFullPathName());

    const auto fields = firstArtistWith (writeHttpsTake ("Take 1.wav"), service.token());
    ASSERT_TRUE (fields.record.isValid());

    RenderJob job;
    job.resultFolder = freshFolder ("https-results");
    EXPECT_TRUE (renderToTheEnd (job, fields, service.token()).isEmpty());

    // The address the service handed back is https too, and the result came from it whole.
    EXPECT_TRUE (job.getResultUrl().toString (false).startsWith (service.baseUrl() + "results/")) << job.getResultUrl().toString (true);
    ASSERT_TRUE (job.getResultFile().existsAsFile());
    EXPECT_TRUE (job.getResultFile().isAChildOf (job.resultFolder));
    EXPECT_GT (readAudio (job.getResultFile()).getNumSamples(), 0);

    // Every step went over the TLS connection to the service, with the token.
    for (const auto* endpoint : { "catalogue", "upload", "poll", "result" })
    {
        SCOPED_TRACE (endpoint);
        const auto received = service.requestsTo (endpoint);
        ASSERT_FALSE (received.isEmpty());
        EXPECT_TRUE ((bool) received.getLast()["answered"]);
    }

    EXPECT_TRUE ((bool) service.requestsTo ("upload")[0]["complete"]);
    EXPECT_EQ (service.requestsTo ("poll").getLast()["headers"]["authorization"].toString(), "Bearer " + service.token());
    EXPECT_EQ (service.requestsTo ("result").size(), 1);
}

TEST (Https, AnUntrustedCertificateSendsNothingAndSaysSo)
{
    ScopedDevService service (httpsOptions ("https-untrusted"));

    // Another run's CA is a valid authority, only not the one that signed this service.
    ScopedDevService::Options otherOptions = httpsOptions ("https-other-authority");
    otherOptions.pointEnvironmentAtIt = false;
    ScopedDevService other (otherOptions);
    ASSERT_TRUE (other.authorityFile().existsAsFile());

    struct Case
    {
        const char* what;
        std::optional<juce::String> extraAuthority;
    };

    const Case cases[] = {
        { "the system's authorities only", std::nullopt },
        { "an extra authority that did not sign it", other.authorityFile().getFullPathName() },
    };

    const auto take = writeHttpsTake ("Take 1.wav");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EnvironmentOverride trust ("LARKHELM_CA_FILE", c.extraAuthority);
        service.reset();

        const auto catalogue = larkhelm::performTransfer (larkhelm::buildCatalogueRequest (service.token()));
        EXPECT_EQ (catalogue.result, TransferOutcome::Result::notConnected);
        EXPECT_EQ (catalogue.reason, TransferReason::notSecure) << catalogue.error;
        EXPECT_EQ (larkhelm::unreachableReason (catalogue), "Cannot reach the service securely");

        juce::ValueTree shown (ids::models);
        EXPECT_EQ (larkhelm::fetchCatalogueInto (shown, service.token()), larkhelm::CatalogueOutcome::noConnection);

        // The upload ends with an alert whose second line names the reason.
        RenderJob job;
        job.resultFolder = freshFolder ("https-untrusted-results");
        EXPECT_EQ (renderToTheEnd (job, tenorWith (take), service.token()), juce::StringArray ("Upload Failed\nCannot reach the service securely"));
        EXPECT_EQ (job.getResultFile(), juce::File());

        // Nothing got past the handshake: no request, so no token, reached the service.
        const auto received = service.requests();
        ASSERT_TRUE (received.isArray());
        EXPECT_EQ (received.size(), 0) << juce::JSON::toString (received);
    }
}

TEST (Https, AnExtraAuthorityThatCannotBeUsedStopsTheTransferBeforeItConnectsAndSaysWhy)
{
    ScopedDevService service (httpsOptions ("https-bad-authority"));
    const auto folder = freshFolder ("bad-authorities");
    folder.getChildFile ("not-pem.crt").replaceWithText ("just some text\n");

    struct Case
    {
        juce::String path, why;
    };

    const Case cases[] = {
        { folder.getChildFile ("missing.pem").getFullPathName(), "no such file" },
        { folder.getChildFile ("not-pem.crt").getFullPathName(), "it holds no PEM certificate" },
        { "relative/ca.pem", "give its full path" },
    };

    const auto take = writeHttpsTake ("Take 1.wav");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);

        EnvironmentOverride trust ("LARKHELM_CA_FILE", c.path);
        service.reset();
        const auto said = "Cannot read the certificate file " + c.path + " (LARKHELM_CA_FILE): " + c.why;

        const auto outcome = larkhelm::performTransfer (larkhelm::buildCatalogueRequest (service.token()));
        EXPECT_EQ (outcome.result, TransferOutcome::Result::notConnected);
        EXPECT_EQ (outcome.reason, TransferReason::setupFailed);
        EXPECT_EQ (larkhelm::unreachableReason (outcome), said);
        EXPECT_FALSE (larkhelm::healsByItself (outcome.reason));

        // A poll that meets it ends the job with the cause instead of asking again for ever.
        const auto poll = larkhelm::readPollOutcome (outcome);
        EXPECT_EQ (poll.meaning, larkhelm::AnswerMeaning::failed);
        EXPECT_EQ (poll.reason, said);

        // So does an upload, in its alert's second line.
        RenderJob job;
        job.resultFolder = freshFolder ("bad-authority-results");
        EXPECT_EQ (renderToTheEnd (job, tenorWith (take), service.token()), juce::StringArray ("Upload Failed\n" + said));

        EXPECT_EQ (service.requests().size(), 0);
    }

    // Plain http to a loopback service needs no authority, and the extra file changes nothing there.
    ScopedDevService plain;
    EnvironmentOverride trust ("LARKHELM_CA_FILE", service.authorityFile().getFullPathName());
    juce::ValueTree catalogue (ids::models);
    EXPECT_EQ (larkhelm::fetchCatalogueInto (catalogue, plain.token()), larkhelm::CatalogueOutcome::accepted);
}
