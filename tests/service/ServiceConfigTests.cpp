/*
 * Checks where the service's addresses come from, how the token header is written, and which
 * addresses may receive the token. The first tests call the configuration functions directly, with
 * environment variables overridden for the length of a block. The last one runs real transfers
 * against a listening socket, to show that a refused address leads to no connection while an
 * accepted one gets through with its header.
 */
#include <gtest/gtest.h>

#include "service/net/ServiceConfig.h"
#include "service/api/ServiceRequests.h"
#include "service/net/TransferQueue.h"
#include "EnvironmentOverride.h"

#include <future>

using larkhelm::test::EnvironmentOverride;

TEST (ServiceConfig, AddressesComeFromTheEnvironmentOrTheBuild)
{
    {
        // Overriding with no value makes the build's defaults count, whatever the shell that runs
        // the tests has set.
        EnvironmentOverride web ("LARKHELM_WEB_BASE_URL", std::nullopt);
        EnvironmentOverride upload ("LARKHELM_UPLOAD_URL", std::nullopt);

        juce::String expectedBase (LARKHELM_DEFAULT_WEB_BASE_URL);

        // The build may define its default with or without the final slash, while webBaseUrl()
        // returns it with one. The upload address is compared exactly as defined.
        if (! expectedBase.endsWithChar ('/'))
            expectedBase << '/';

        EXPECT_EQ (larkhelm::webBaseUrl(), expectedBase);
        EXPECT_EQ (larkhelm::uploadEndpointUrl(), juce::String (LARKHELM_DEFAULT_UPLOAD_URL));
        EXPECT_TRUE (larkhelm::webBaseUrl().startsWith ("https://"));
        EXPECT_TRUE (larkhelm::uploadEndpointUrl().endsWith ("/v1/upload-infer/"));
    }

    struct Case
    {
        const char* set;
        const char* expected;
    };
    // A missing final slash is added, an existing one is not doubled, and a path such as /base is
    // kept. Callers can thus append "api/infer/42" without looking at the end of the base.
    const Case cases[] = {
        { "http://127.0.0.1:8123/", "http://127.0.0.1:8123/" },
        { "http://127.0.0.1:8123", "http://127.0.0.1:8123/" },
        { "http://127.0.0.1:8123/base", "http://127.0.0.1:8123/base/" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.set);
        EnvironmentOverride web ("LARKHELM_WEB_BASE_URL", juce::String (c.set));
        EnvironmentOverride upload ("LARKHELM_UPLOAD_URL", "http://127.0.0.1:9/v1/upload-infer/");

        // Read at each call: no value is cached from the calls above.
        EXPECT_EQ (larkhelm::webBaseUrl(), juce::String (c.expected));
        EXPECT_EQ (larkhelm::uploadEndpointUrl(), "http://127.0.0.1:9/v1/upload-infer/");
    }
}

TEST (ServiceConfig, BearerHeaderCarriesTheTokenVerbatim)
{
    EXPECT_EQ (larkhelm::bearerHeader ("abc.DEF-123"), "Authorization: Bearer abc.DEF-123");
    // Two spaces follow "Bearer": one belongs to the header, the other to the token, which is
    // neither trimmed nor escaped.
    EXPECT_EQ (larkhelm::bearerHeader (" spaced token "), "Authorization: Bearer  spaced token ");
    EXPECT_EQ (larkhelm::bearerHeader ({}), "Authorization: Bearer ");
}

TEST (ServiceConfig, TokenGoesOnlyOverHttpsOrToLoopback)
{
    struct Case
    {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        { "https://larkhelm.example/api/db/models", true },
        { "https://api.larkhelm.example:8443/v1/upload-infer/", true },
        { "HTTPS://larkhelm.example/", true },
        { "http://127.0.0.1:8080/api/db/models", true },
        { "http://127.0.0.2/", true },
        { "http://127.255.255.254:1/", true },
        { "http://localhost/", true },
        { "http://LocalHost:80/x", true },
        { "http://[::1]:8080/", true },
        { "HTTP://127.0.0.1/", true },
        { "http://127.0.0.1?x=@elsewhere.example/", true },

        { "http://larkhelm.example/api/db/models", false },
        { "http://10.0.0.1/", false },
        { "http://128.0.0.1/", false },
        { "http://126.255.255.255/", false },
        { "http://127.0.0.1.elsewhere.example/", false },
        { "http://localhost.elsewhere.example/", false },
        { "http://sub.localhost/", false },
        { "http://127.0.0.1@elsewhere.example/", false },
        { "http://elsewhere.example@127.0.0.1/", false },
        { "http://127.0.0.1\\@elsewhere.example/", false },
        { "http://127.0.0.1:80:81/", false },
        { "http://127.1/", false },
        { "http://2130706433/", false },
        { "http://0x7f000001/", false },
        { "http://0177.0.0.1/", false },
        { "http://%31%32%37.0.0.1/", false },
        { "http://[::ffff:127.0.0.1]/", false },
        { "http://[::2]/", false },
        { "http://[::1/", false },
        { "ftp://127.0.0.1/", false },
        { "file:///etc/passwd", false },
        { "127.0.0.1:8080/api", false },
        { "//127.0.0.1/", false },
        { "https:///nohost", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        EXPECT_EQ (larkhelm::mayCarryToken (juce::URL (c.address)), c.allowed);
        // The normal constructor takes the query apart into parameters, createWithoutParsing keeps
        // the text whole. The verdict must not depend on how the caller built the URL.
        EXPECT_EQ (larkhelm::mayCarryToken (juce::URL::createWithoutParsing (c.address)), c.allowed);
        // Downloads follow the same rule as the token, so one table serves both.
        EXPECT_EQ (larkhelm::isFetchableAddress (juce::URL (c.address)), c.allowed);
    }
}

TEST (ServiceConfig, RefusedAddressIsNeverContacted)
{
    // Each of these names the loopback listener below in a form the transfer library
    // would connect to, yet the token rule does not accept it: if anything were tried,
    // the listener would see it, and no traffic leaves the machine either way.
    juce::StreamingSocket listener;
    // Port 0 lets the system pick a free port, which is read back on the next line.
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
    const auto port = juce::String (listener.getBoundPort());

    const juce::String addresses[] = {
        "http://2130706433:" + port + "/api/db/models",
        "http://sub.localhost:" + port + "/api/db/models",
        "http://someone@127.0.0.1:" + port + "/api/db/models",
        "ftp://127.0.0.1:" + port + "/",
    };

    for (const auto& address : addresses)
    {
        SCOPED_TRACE (address);
        auto request = larkhelm::buildCatalogueRequest ("secret");
        // The address is swapped after building, so the request still carries the header with the
        // token when it reaches the check in performTransfer.
        request.url = address;
        EXPECT_FALSE (larkhelm::performTransfer (request).answered());
        // A result of 0 means that 300 ms passed with no connection waiting; 1 would mean that one
        // had arrived. It comes after the transfer has returned, so an attempt made during the
        // transfer would already be queued.
        EXPECT_EQ (listener.waitUntilReady (true, 300), 0);
    }

    // The listener itself answers: a loopback address the rule accepts does reach it.
    auto accepted = std::async (std::launch::async, [&] {
        // Runs on its own thread because performTransfer blocks until it is answered, and this
        // test has to play the server meanwhile.
        auto request = larkhelm::buildCatalogueRequest ({});
        request.url = "http://127.0.0.1:" + port + "/api/db/models";
        return larkhelm::performTransfer (request).answered();
    });

    std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
    ASSERT_NE (connection, nullptr);

    char request[4096] = {};
    ASSERT_EQ (connection->waitUntilReady (true, 2000), 1);
    // Reads one byte less than the buffer holds, so the zeroed last byte still ends the text.
    connection->read (request, (int) sizeof (request) - 1, false);
    // An empty token still sends the header, with nothing after "Bearer ".
    EXPECT_TRUE (juce::String (request).contains ("\r\nAuthorization: Bearer \r\n")) << request;

    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    connection->write (answer, (int) sizeof (answer) - 1);
    // Must follow the write: get() waits for the transfer, and the transfer waits for the answer.
    EXPECT_TRUE (accepted.get());
}
