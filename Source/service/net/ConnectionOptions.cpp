#include "service/net/ConnectionOptions.h"
#include "service/text/Utf8Text.h"

#include <algorithm>
#include <mutex>

namespace larkhelm
{
namespace
{
constexpr const char* loopbackHosts = "127.0.0.0/8,::1,localhost";
constexpr const char* extraAuthoritiesVariable = "LARKHELM_CA_FILE";
constexpr const char* debianBundle = "/etc/ssl/certs/ca-certificates.crt";

juce::String environmentValue (const char* name)
{
    const auto* value = std::getenv (name);
    return value != nullptr ? stringFromUtf8 (value) : juce::String();
}

/** The CA file libcurl uses when it is given none. */
juce::File defaultAuthorityFile()
{
    static const auto file = [] {
        juce::String path;

        if (auto* probe = curl_easy_init())
        {
            char* text = nullptr;

            if (curl_easy_getinfo (probe, CURLINFO_CAINFO, &text) == CURLE_OK && text != nullptr)
                path = stringFromUtf8 (text);

            curl_easy_cleanup (probe);
        }

        return juce::File (path.isNotEmpty() ? path : juce::String (debianBundle));
    }();

    return file;
}

/** What identifies a version of a file without reading it. */
juce::String versionOf (const juce::File& file)
{
    return file.getFullPathName() + "|" + juce::String (file.getSize()) + "|" + juce::String (file.getLastModificationTime().toMilliseconds());
}

bool holdsCertificate (const juce::String& pem)
{
    return pem.contains ("-----BEGIN CERTIFICATE-----");
}

/** The one message for an extra authority file that cannot be used, naming it and why. */
juce::String unreadableAuthorityFile (const juce::String& path, const juce::String& why)
{
    return "Cannot read the certificate file " + path + " (" + extraAuthoritiesVariable + "): " + why;
}

bool check (CURLcode code, const char* what, juce::String& error)
{
    if (code != CURLE_OK && error.isEmpty())
        error = juce::String ("cannot set ") + what + ": " + curl_easy_strerror (code);

    return code == CURLE_OK;
}
} // namespace

juce::String noProxyList (const juce::String& usersNoProxy)
{
    const auto own = usersNoProxy.trim();

    if (own == "*")
        return own;

    return own.isEmpty() ? juce::String (loopbackHosts) : juce::String (loopbackHosts) + "," + own;
}

juce::String usersNoProxy()
{
    const auto lower = environmentValue ("no_proxy");
    return lower.isNotEmpty() ? lower : environmentValue ("NO_PROXY");
}

TrustedAuthorities trustedAuthorities()
{
    const auto extraPath = environmentValue (extraAuthoritiesVariable);

    if (extraPath.isEmpty())
        return {};

    if (! juce::File::isAbsolutePath (extraPath))
        return { nullptr, unreadableAuthorityFile (extraPath, "give its full path") };

    const juce::File extra (extraPath);
    const auto system = defaultAuthorityFile();
    const auto version = versionOf (system) + "\n" + versionOf (extra);

    // Every transfer asks; the system's bundle is some 200 kB, read once per change.
    static std::mutex lock;
    static juce::String cachedVersion;
    static std::shared_ptr<const std::string> cachedBundle;

    const std::scoped_lock sl (lock);

    if (version == cachedVersion && cachedBundle != nullptr)
        return { cachedBundle, {} };

    if (! extra.existsAsFile())
        return { nullptr, unreadableAuthorityFile (extraPath, "no such file") };

    if (! extra.hasReadAccess())
        return { nullptr, unreadableAuthorityFile (extraPath, "permission denied") };

    const auto extraPem = extra.loadFileAsString();

    if (! holdsCertificate (extraPem))
        return { nullptr, unreadableAuthorityFile (extraPath, "it holds no PEM certificate") };

    // Without a system bundle the extra file alone is trusted, as with no extra file
    // libcurl would trust none either.
    auto bundle = system.existsAsFile() ? system.loadFileAsString() : juce::String();
    bundle << "\n"
           << extraPem << "\n";

    cachedVersion = version;
    cachedBundle = std::make_shared<const std::string> (bundle.toStdString());
    return { cachedBundle, {} };
}

juce::Result applyConnectionOptions (CURL* easy)
{
    juce::String error;

    check (curl_easy_setopt (easy, CURLOPT_SSL_VERIFYPEER, 1L), "certificate checks", error);
    check (curl_easy_setopt (easy, CURLOPT_SSL_VERIFYHOST, 2L), "host name checks", error);
    check (curl_easy_setopt (easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L), "proxy certificate checks", error);
    check (curl_easy_setopt (easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L), "proxy host name checks", error);
    check (curl_easy_setopt (easy, CURLOPT_SSLVERSION, (long) CURL_SSLVERSION_TLSv1_2), "the TLS version", error);

    // libcurl reads the proxy variables itself; a no-proxy list set here replaces the
    // user's, so theirs is merged in.
    check (curl_easy_setopt (easy, CURLOPT_NOPROXY, noProxyList (usersNoProxy()).toRawUTF8()), "the no-proxy list", error);

    // Removing a transfer whose name lookup hangs leaves the resolver thread to end by
    // itself instead of joining it.
    check (curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L), "quick exit", error);

    const auto authorities = trustedAuthorities();

    if (authorities.error.isNotEmpty())
        return juce::Result::fail (authorities.error);

    if (authorities.bundle != nullptr)
    {
        // The blob replaces libcurl's CA file; the bundle holds the system's authorities too.
        curl_blob blob { const_cast<char*> (authorities.bundle->data()), authorities.bundle->size(), CURL_BLOB_COPY };
        check (curl_easy_setopt (easy, CURLOPT_CAINFO_BLOB, &blob), "the trusted authorities", error);
        check (curl_easy_setopt (easy, CURLOPT_PROXY_CAINFO_BLOB, &blob), "the proxy's trusted authorities", error);
    }

    return error.isEmpty() ? juce::Result::ok() : juce::Result::fail (error);
}

bool isSecureConnectionFailure (CURLcode code)
{
    constexpr CURLcode secureFailures[] = { CURLE_PEER_FAILED_VERIFICATION, CURLE_SSL_CONNECT_ERROR, CURLE_SSL_CERTPROBLEM,
                                            CURLE_SSL_CIPHER, CURLE_SSL_CACERT_BADFILE, CURLE_SSL_ISSUER_ERROR,
                                            CURLE_SSL_PINNEDPUBKEYNOTMATCH, CURLE_SSL_INVALIDCERTSTATUS, CURLE_SSL_CRL_BADFILE,
                                            CURLE_USE_SSL_FAILED };

    return std::find (std::begin (secureFailures), std::end (secureFailures), code) != std::end (secureFailures);
}
} // namespace larkhelm
