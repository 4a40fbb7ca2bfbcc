/*
 * Three tests open an editor with a stored token and compare what the window says with what the
 * service logged. One meets a certificate nobody vouches for, one the same kind of service with
 * its authority named, and one a setting that stops the request on this machine. The environment
 * and service are set up before the ScopedEditor, because the token check starts with the window.
 * Each test then pumps messages until isCheckingToken() turns false, as the status texts are
 * settled only after that.
 */
#include <gtest/gtest.h>

#include "editor/EditorFixtures.h"
#include "service/EnvironmentOverride.h"
#include "support/Alerts.h"
#include "support/SandboxHome.h"
#include "support/ScopedDevService.h"
#include "catalogue/ServiceSession.h"
#include "support/ScopedEditor.h"

using namespace larkhelm::test;

TEST (EditorToken, AServiceWithAnUntrustedCertificateShowsItCannotBeReachedSecurely)
{
    ScopedDevService::Options options;
    options.tlsFolder = freshFolder ("editor-untrusted-tls");
    ScopedDevService service (options);
    // No extra authority is named here; the next test passes the service's own authority file
    // instead.
    EnvironmentOverride trust ("LARKHELM_CA_FILE", std::nullopt);

    ScopedEditor scoped (service.token());
    auto& e = scoped.editor();
    ASSERT_TRUE (runUntil ([&] { return ! e.isCheckingToken(); }, 10000));

    // No refusal of the token: it stays, the window says why there is no catalogue, and the
    // session asks again later.
    EXPECT_EQ (e.session.getToken(), service.token());
    EXPECT_TRUE (e.session.isRetrying());
    EXPECT_TRUE (e.serviceStatus.isVisible());
    EXPECT_EQ (e.serviceStatus.getText(), "Cannot reach the service securely");
    EXPECT_EQ (scoped.processor().getSettings()->getValue ("token"), service.token()) << "kept for the next opening";
    EXPECT_EQ (service.requests().size(), 0) << "the token never left the handshake";
    EXPECT_TRUE (alertWindows().isEmpty());
    // Lets the downloader thread end before the locals are destroyed. The result is not asserted,
    // so a timeout here does not fail the test.
    runUntil ([&] { return ! e.session.getDownloader().isThreadRunning(); }, 10000);
}

TEST (EditorToken, TheSameServiceTrustedThroughTheExtraAuthorityOpensOnTheMainControls)
{
    ScopedDevService::Options options;
    options.tlsFolder = freshFolder ("editor-trusted-tls");
    ScopedDevService service (options);
    EnvironmentOverride trust ("LARKHELM_CA_FILE", service.authorityFile().getFullPathName());

    ScopedEditor scoped (service.token());
    auto& e = scoped.editor();
    ASSERT_TRUE (runUntil ([&] { return ! e.isCheckingToken(); }, 10000));

    EXPECT_EQ (e.session.getToken(), service.token());
    EXPECT_FALSE (e.tokenStatus.isVisible());
    EXPECT_TRUE (e.artistDropdown.isVisible());
    EXPECT_EQ (service.requestsTo ("catalogue").size(), 1);
    runUntil ([&] { return ! e.session.getDownloader().isThreadRunning(); }, 20000);
    EXPECT_TRUE (alertWindows().isEmpty());
}

TEST (EditorToken, WhatOnlyASettingOfThisMachineCanMendIsNamedAndNotAskedAgain)
{
    ScopedDevService service;
    // The folder is fresh and the file is never created in it, which gives the "no such file"
    // ending of the expected text.
    const auto missing = freshFolder ("editor-missing-ca").getChildFile ("company-ca.pem").getFullPathName();

    struct Case
    {
        const char* variable;
        juce::String value, says;
    };

    // 192.0.2.1 is a documentation address: the request is refused before any connection.
    const Case cases[] = {
        { "LARKHELM_CA_FILE", missing, "Cannot read the certificate file " + missing + " (LARKHELM_CA_FILE): no such file" },
        { "LARKHELM_WEB_BASE_URL", "http://192.0.2.1/",
          "The service address http://192.0.2.1/api/db/models is not secure: the token goes only over https, or plain http to this machine" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.variable);
        // Empties the request log, so the zero expected below counts this case alone.
        service.reset();
        // Declared before the editor and inside the loop: the setting is in force when the window
        // opens, outlasts it, and is gone before the next case.
        EnvironmentOverride setting (c.variable, c.value);

        ScopedEditor scoped (service.token());
        auto& e = scoped.editor();
        ASSERT_TRUE (runUntil ([&] { return ! e.isCheckingToken(); }, 10000));

        // The cause, where an outage would say the service is unavailable; no retry, since
        // asking again meets the same setting. Nothing is wrong with the token.
        EXPECT_EQ (e.serviceStatus.getText(), c.says);
        EXPECT_TRUE (e.serviceStatus.isVisible());
        EXPECT_FALSE (e.session.isRetrying());
        EXPECT_EQ (e.session.getToken(), service.token());
        EXPECT_EQ (service.requests().size(), 0);
        EXPECT_TRUE (alertWindows().isEmpty());
    }
}
