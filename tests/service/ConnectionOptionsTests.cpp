/*
 * Pins down which connections use a proxy and which curl errors count as failures of the secure
 * connection. The first tests call the small functions directly. The Proxy tests run real
 * transfers with a listening socket in the proxy's place, so a connection to it shows which route
 * was taken. The proxy variables belong to the whole process, so the tests that depend on them set
 * them through EnvironmentOverride objects.
 */
#include <gtest/gtest.h>

#include "service/net/ConnectionOptions.h"
#include "service/EnvironmentOverride.h"
#include "service/api/ServiceRequests.h"
#include "service/net/TransferQueue.h"
#include "support/ScopedDevService.h"

#include <atomic>
#include <thread>

using namespace larkhelm::test;

TEST (ConnectionOptions, LoopbackLeadsTheNoProxyListAndTheUsersEntriesFollow)
{
    struct Case
    {
        const char* users;
        const char* expected;
    };

    // Blanks count as an empty list, so no comma is left after localhost. Curl takes a star as
    // "every host" only when it is the whole list, so it replaces the loopback entries and does
    // not follow them.
    const Case cases[] = {
        { "", "127.0.0.0/8,::1,localhost" },
        { "  ", "127.0.0.0/8,::1,localhost" },
        { "example.com", "127.0.0.0/8,::1,localhost,example.com" },
        { ".corp.example,10.0.0.0/8", "127.0.0.0/8,::1,localhost,.corp.example,10.0.0.0/8" },
        { "*", "*" },
        { " * ", "*" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (larkhelm::noProxyList (c.users), c.expected) << "no_proxy=\"" << c.users << "\"";
}

TEST (ConnectionOptions, TheUsersNoProxyIsReadAsLibcurlReadsIt)
{
    {
        EnvironmentOverride lower ("no_proxy", "lower.example");
        EnvironmentOverride upper ("NO_PROXY", "upper.example");
        EXPECT_EQ (larkhelm::usersNoProxy(), "lower.example");
    }
    {
        EnvironmentOverride lower ("no_proxy", std::nullopt);
        EnvironmentOverride upper ("NO_PROXY", "upper.example");
        EXPECT_EQ (larkhelm::usersNoProxy(), "upper.example");
    }
}

TEST (ConnectionOptions, SecureConnectionFailuresAreToldApartFromOtherFailures)
{
    for (const auto code : { CURLE_PEER_FAILED_VERIFICATION, CURLE_SSL_CONNECT_ERROR, CURLE_SSL_CACERT_BADFILE, CURLE_SSL_CERTPROBLEM,
                             CURLE_USE_SSL_FAILED })
        EXPECT_TRUE (larkhelm::isSecureConnectionFailure (code)) << curl_easy_strerror (code);

    for (const auto code : { CURLE_OK, CURLE_COULDNT_CONNECT, CURLE_COULDNT_RESOLVE_HOST, CURLE_OPERATION_TIMEDOUT,
                             CURLE_RECV_ERROR, CURLE_ABORTED_BY_CALLBACK })
        EXPECT_FALSE (larkhelm::isSecureConnectionFailure (code)) << curl_easy_strerror (code);
}

TEST (Proxy, LoopbackNeverGoesThroughTheSystemProxy)
{
    ScopedDevService service;

    // Whatever connects to this listener would have gone to the proxy.
    juce::StreamingSocket proxy;
    // Port 0 lets the system pick a free port, which getBoundPort then reports.
    ASSERT_TRUE (proxy.createListener (0, "127.0.0.1"));
    const auto proxyUrl = "http://127.0.0.1:" + juce::String (proxy.getBoundPort());

    struct Case
    {
        const char* variable;
        std::optional<juce::String> noProxy;
    };

    const Case cases[] = {
        { "http_proxy", std::nullopt },
        { "http_proxy", juce::String ("example.com") },
        { "ALL_PROXY", std::nullopt },
        { "all_proxy", juce::String ("*.example") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.variable) + " no_proxy=" + c.noProxy.value_or ("(unset)"));
        EnvironmentOverride variable (c.variable, proxyUrl);
        EnvironmentOverride noProxy ("no_proxy", c.noProxy);
        // Cleared as well, or an upper-case setting from the machine would decide the cases where
        // no_proxy is unset.
        EnvironmentOverride upperNoProxy ("NO_PROXY", std::nullopt);
        service.reset();

        const auto outcome = larkhelm::performTransfer (larkhelm::buildCatalogueRequest (service.token()));
        EXPECT_TRUE (outcome.isComplete2xx()) << outcome.error;
        EXPECT_EQ (service.requestsTo ("catalogue").size(), 1) << "the service itself got the request";
        // A timeout of 0 asks without waiting. That is enough here: the transfer is over, and a
        // connection would still be queued, since nothing accepts it.
        EXPECT_EQ (proxy.waitUntilReady (true, 0), 0) << "nothing connected to the proxy";
    }
}

TEST (Proxy, OtherHostsGoThroughTheProxyThatTheEnvironmentNames)
{
    // The same settings that keep loopback away from the proxy still use it elsewhere:
    // a request to a host outside loopback connects to the proxy, not to the host.
    juce::StreamingSocket proxy;
    ASSERT_TRUE (proxy.createListener (0, "127.0.0.1"));
    EnvironmentOverride variable ("https_proxy", "http://127.0.0.1:" + juce::String (proxy.getBoundPort()));
    EnvironmentOverride noProxy ("no_proxy", std::nullopt);
    EnvironmentOverride upperNoProxy ("NO_PROXY", std::nullopt);

    TransferRequest request;
    request.url = "https://larkhelm-proxy-check.example/clips/a.wav";
    request.rule = AddressRule::fetchable;

    std::atomic<bool> connected { false };
    // Needs its own thread because nobody answers as the proxy: the transfer would wait there
    // while this thread looks for the connection. Both threads use the flag, hence the atomic.
    std::thread transfer ([&] {
        const auto outcome = larkhelm::performTransfer (request, [&] { return connected.load(); });
        EXPECT_EQ (outcome.result, TransferOutcome::Result::cancelled);
    });

    EXPECT_EQ (proxy.waitUntilReady (true, 20000), 1) << "the transfer connected to the proxy";
    // Reached even when the wait above fails, because that is an EXPECT. The flag makes the
    // transfer give up, and leaving the test with the thread not joined would end the whole
    // program.
    connected = true;
    transfer.join();
}
