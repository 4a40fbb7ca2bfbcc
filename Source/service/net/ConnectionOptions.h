#pragma once

#include <juce_core/juce_core.h>

#include <curl/curl.h>

namespace larkhelm
{
/** The hosts that never go through a proxy: every loopback address (127.0.0.0/8, ::1) and
    localhost, followed by the user's own no_proxy entries. A user's "*" (no proxy for any
    host) stays as it is, since libcurl honours "*" only on its own.
*/
juce::String noProxyList (const juce::String& usersNoProxy);

/** The user's no_proxy, read from the environment as libcurl reads it (no_proxy, else NO_PROXY). */
juce::String usersNoProxy();

/** The certificate authorities every transfer trusts, as one PEM bundle: the system's
    bundle (libcurl's default CA file) followed by the file that LARKHELM_CA_FILE names.

    Without LARKHELM_CA_FILE the bundle is empty and libcurl's defaults apply unchanged.
    The files are read again only when one of them changes. When the extra file cannot be
    used (not a full path, missing, unreadable, no PEM certificate in it) there is no
    bundle, and the error says "Cannot read the certificate file", its path and why.
*/
struct TrustedAuthorities
{
    std::shared_ptr<const std::string> bundle; ///< null: the system's defaults only
    juce::String error;
};

TrustedAuthorities trustedAuthorities();

/** Sets what every transfer shares about its connection on a new easy handle:

    - certificates are always verified (peer and host name), with TLS 1.2 at least, against
      the system's authorities plus LARKHELM_CA_FILE's (also for an https proxy);
    - the system's proxy variables (http_proxy, https_proxy, all_proxy) apply as libcurl
      reads them, but loopback never goes through a proxy (see noProxyList());
    - removing the transfer never waits for a name lookup that hangs (CURLOPT_QUICK_EXIT).

    Returns a failure with the reason when an option could not be set or the extra
    authorities cannot be read; the transfer must then not start.
*/
juce::Result applyConnectionOptions (CURL* easy);

/** True when a transfer ended because no trusted secure connection could be made: the
    certificate was not trusted or not for that host, or the TLS handshake failed. No request
    (and so no token) went out.

    The only place that decides it: reasonForEnd() turns these codes into
    TransferReason::notSecure, and every text and every retry reads that reason.
*/
bool isSecureConnectionFailure (CURLcode);
} // namespace larkhelm
