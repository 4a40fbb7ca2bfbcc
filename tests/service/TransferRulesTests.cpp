// The parts of a transfer that decide without a connection: the redirect rules and the
// reason an ended transfer gives. Tables, no sockets.

#include <gtest/gtest.h>

#include "service/net/RedirectRules.h"
#include "service/net/TransferReasons.h"

#include <curl/curl.h>

TEST (RedirectRules, EachRedirectIsDecidedByTheRules)
{
    // Each row is judged against this origin: https, api.example and the default port 443. The
    // path takes no part in it.
    const auto first = larkhelm::originOf ("https://api.example/v1/upload-infer/");

    struct Case
    {
        const char* name;
        AddressRule rule;
        bool sendsBody;
        // Redirects already followed. With the maximum of 5 set below, a count of 4 allows one
        // more and a count of 5 allows none.
        int hopsSoFar;
        long status;
        const char* next;
        // In a refused row the last two are only placeholders, as they are compared when the hop
        // is followed.
        bool follow, keepAuthorization, switchToGet;
    };

    const Case cases[] = {
        { "same origin GET", AddressRule::carriesToken, false, 0, 302, "https://api.example/v2/", true, true, false },
        { "port named as the default", AddressRule::carriesToken, false, 0, 301, "https://API.example:443/x", true, true, false },
        { "other host keeps no token", AddressRule::carriesToken, false, 0, 302, "https://cdn.example/x", true, false, false },
        { "other port keeps no token", AddressRule::carriesToken, false, 0, 302, "https://api.example:8443/x", true, false, false },
        { "token never to plain http", AddressRule::carriesToken, false, 0, 302, "http://api.example/x", false, false, false },
        { "token to loopback http", AddressRule::carriesToken, false, 0, 302, "http://127.0.0.1:8080/x", true, false, false },
        { "asset to plain http elsewhere", AddressRule::fetchable, false, 0, 302, "http://cdn.example/x.png", false, false, false },
        { "asset to https elsewhere", AddressRule::fetchable, false, 0, 307, "https://cdn.example/x.png", true, false, false },
        { "POST 303 goes on as GET", AddressRule::carriesToken, true, 0, 303, "https://api.example/job", true, true, true },
        { "POST 302 goes on as GET", AddressRule::carriesToken, true, 0, 302, "https://api.example/job", true, true, true },
        { "POST 307 would resend the body", AddressRule::carriesToken, true, 0, 307, "https://api.example/job", false, false, false },
        { "POST 308 would resend the body", AddressRule::carriesToken, true, 0, 308, "https://api.example/job", false, false, false },
        { "fifth hop still followed", AddressRule::fetchable, false, 4, 302, "https://api.example/5", true, true, false },
        { "sixth hop refused", AddressRule::fetchable, false, 5, 302, "https://api.example/6", false, false, false },
        { "no address given", AddressRule::fetchable, false, 0, 302, "", false, false, false },
        { "not a redirect status", AddressRule::fetchable, false, 0, 304, "https://api.example/", false, false, false },
        { "other scheme", AddressRule::fetchable, false, 0, 302, "ftp://api.example/x", false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        larkhelm::RedirectContext context;
        context.rule = c.rule;
        context.sendsBody = c.sendsBody;
        context.hopsSoFar = c.hopsSoFar;
        context.maxRedirects = 5;
        context.firstOrigin = first;

        const auto step = larkhelm::decideRedirect (context, c.status, c.next);
        EXPECT_EQ (step.follow, c.follow);
        // The refusal text is empty exactly when the hop is followed, so the two members must not
        // contradict each other.
        EXPECT_EQ (step.follow, step.refusal.isEmpty()) << step.refusal;

        if (step.follow)
        {
            EXPECT_EQ (step.keepAuthorization, c.keepAuthorization);
            EXPECT_EQ (step.switchToGet, c.switchToGet);
        }
    }
}

// An end is judged in two steps: the whole end gives the reason, then the reason and the HTTP
// status alone give the result.
TEST (TransferReasons, EachEndGivesOneReasonAndResult)
{
    using Result = TransferOutcome::Result;

    struct Case
    {
        const char* name;
        larkhelm::TransferEnd end;
        TransferReason reason;
        Result result;
    };

    // Builds the ends that code, status and connection describe by themselves. Status 0 stands for
    // no answer received; the flags are added afterwards where one code has several causes.
    const auto end = [] (CURLcode code, long status, bool connected = true) {
        larkhelm::TransferEnd e;
        e.curlCode = (int) code;
        e.status = status;
        e.connected = connected;
        return e;
    };

    // libcurl reports CURLE_WRITE_ERROR whenever the write callback does not take all the bytes it
    // is handed. The code is therefore the same for a body over its limit, a file that cannot be
    // written and an error page refused for a file, and only the flag tells them apart.
    auto tooLarge = end (CURLE_WRITE_ERROR, 200);
    tooLarge.bodyTooLarge = true;
    auto diskFull = end (CURLE_WRITE_ERROR, 200);
    diskFull.bodyWriteFailed = true;
    auto errorPage = end (CURLE_WRITE_ERROR, 503);
    errorPage.bodyRefused = true;
    // CURLE_OPERATION_TIMEDOUT is shared in the same way. The speed limit matters only once
    // connected: the same flag gives tooSlow with a connection and timedOut without one.
    auto slow = end (CURLE_OPERATION_TIMEDOUT, 200);
    slow.lowSpeedLimited = true;
    auto slowBeforeConnecting = end (CURLE_OPERATION_TIMEDOUT, 0, false);
    slowBeforeConnecting.lowSpeedLimited = true;

    // For one and the same reason the status separates the results: a connection lost at status
    // 200 is failed, one lost at status 0 is notConnected, even if a connection had been made. The
    // two rows for other failures fall back on the connected mark, giving notConnected without it
    // and connectionLost with it. A whole 500 answer is completed, because the transfer itself
    // went through.
    const Case cases[] = {
        { "whole answer", end (CURLE_OK, 200), TransferReason::none, Result::completed },
        { "whole error answer in memory", end (CURLE_OK, 500), TransferReason::none, Result::completed },
        { "name not resolved", end (CURLE_COULDNT_RESOLVE_HOST, 0, false), TransferReason::nameNotResolved, Result::notConnected },
        { "connection refused", end (CURLE_COULDNT_CONNECT, 0, false), TransferReason::notConnected, Result::notConnected },
        { "connect time-out", end (CURLE_OPERATION_TIMEDOUT, 0, false), TransferReason::timedOut, Result::notConnected },
        { "lowest speed not reached", slow, TransferReason::tooSlow, Result::failed },
        { "no connection in time despite a speed limit", slowBeforeConnecting, TransferReason::timedOut, Result::notConnected },
        { "body over its limit", tooLarge, TransferReason::tooLarge, Result::failed },
        { "body not written", diskFull, TransferReason::localFileError, Result::failed },
        { "error page for a file", errorPage, TransferReason::httpStatus, Result::failed },
        { "file to send unreadable", end (CURLE_READ_ERROR, 0), TransferReason::localFileError, Result::notConnected },
        { "reset mid-answer", end (CURLE_RECV_ERROR, 200), TransferReason::connectionLost, Result::failed },
        { "reset while sending", end (CURLE_SEND_ERROR, 0), TransferReason::connectionLost, Result::notConnected },
        { "closed without an answer", end (CURLE_GOT_NOTHING, 0), TransferReason::connectionLost, Result::notConnected },
        { "answer cut short", end (CURLE_PARTIAL_FILE, 200), TransferReason::connectionLost, Result::failed },
        { "untrusted certificate", end (CURLE_PEER_FAILED_VERIFICATION, 0), TransferReason::notSecure, Result::notConnected },
        { "handshake failed", end (CURLE_SSL_CONNECT_ERROR, 0), TransferReason::notSecure, Result::notConnected },
        { "TLS demanded but not offered", end (CURLE_USE_SSL_FAILED, 0), TransferReason::notSecure, Result::notConnected },
        { "cancelled", end (CURLE_ABORTED_BY_CALLBACK, 200), TransferReason::cancelled, Result::cancelled },
        { "some other failure before connecting", end (CURLE_FAILED_INIT, 0, false), TransferReason::notConnected, Result::notConnected },
        { "some other failure after connecting", end (CURLE_WEIRD_SERVER_REPLY, 0), TransferReason::connectionLost, Result::notConnected },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reason = larkhelm::reasonForEnd (c.end);
        EXPECT_EQ (reason, c.reason);
        EXPECT_EQ (larkhelm::resultForReason (reason, c.end.status), c.result);
        // The reason none needs a text too, as the rows for whole answers check here.
        EXPECT_TRUE (larkhelm::describeReason (reason).isNotEmpty());
    }
}
