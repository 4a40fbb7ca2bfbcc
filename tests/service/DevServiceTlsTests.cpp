#include <gtest/gtest.h>

#include "support/SandboxHome.h"
#include "support/ScopedDevService.h"

#include <httplib.h>
#include <sys/stat.h>

using larkhelm::test::ScopedDevService;

namespace
{
struct Answer
{
    int status = 0; // 0: no answer
    juce::String body;
};

/** A GET of the catalogue with the token, trusting only the given authority. */
Answer catalogueAt (const juce::String& baseUrl, const juce::File& authority, const juce::String& token)
{
    httplib::Client client (baseUrl.trimCharactersAtEnd ("/").toStdString());
    client.set_connection_timeout (5);
    client.set_read_timeout (10);

    if (authority != juce::File())
        client.set_ca_cert_path (authority.getFullPathName().toStdString());

    client.enable_server_certificate_verification (true);
    const auto answer = client.Get ("/api/db/models", { { "Authorization", ("Bearer " + token).toStdString() } });

    if (! answer)
        return {};

    return { answer->status, juce::String::fromUTF8 (answer->body.data(), (int) answer->body.size()) };
}
} // namespace

TEST (DevServiceTls, ServesHttpsOnlyWithACertificateThatItsOwnTestAuthoritySigned)
{
    ScopedDevService::Options options;
    options.tlsFolder = larkhelm::test::freshFolder ("devservice-tls");
    ScopedDevService service (options);
    ASSERT_TRUE (service.isRunning());

    // The CA to trust, the server's certificate and its key; the key for this user only.
    for (const auto* name : { "ca.pem", "server.pem", "server-key.pem" })
        EXPECT_TRUE (options.tlsFolder.getChildFile (name).existsAsFile()) << name;

    struct stat info
    {};
    ASSERT_EQ (::stat (options.tlsFolder.getChildFile ("server-key.pem").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_FALSE (service.authorityFile().loadFileAsString().contains ("PRIVATE KEY")) << "the CA's key is never written";

    // Both loopback addresses answer over https with a certificate the CA vouches for.
    const auto first = catalogueAt (service.baseUrl(), service.authorityFile(), service.token());
    EXPECT_EQ (first.status, 200);
    EXPECT_EQ (catalogueAt (service.secondBaseUrl(), service.authorityFile(), service.token()).status, 200);

    // The addresses it hands back (pictures, clips) are https too.
    EXPECT_TRUE (first.body.contains ("\"" + service.baseUrl())) << first.body;
    EXPECT_FALSE (first.body.contains ("http://")) << first.body;

    // Without the CA nothing is trusted, and plain http gets no answer on the same port.
    EXPECT_EQ (catalogueAt (service.baseUrl(), {}, service.token()).status, 0);
    EXPECT_EQ (catalogueAt (service.baseUrl().replace ("https://", "http://"), {}, service.token()).status, 0);
    EXPECT_EQ (service.requestsTo ("catalogue").size(), 2) << "only the trusted requests arrived";
}
