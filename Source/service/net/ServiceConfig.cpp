#include "service/net/ServiceConfig.h"
#include "service/text/Utf8Text.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

namespace larkhelm
{
namespace
{
juce::String addressSetting (const char* variableName, const char* compiledDefault)
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable (variableName, {});
    return fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (compiledDefault);
}

bool isLoopbackHost (const juce::String& host)
{
    if (host.equalsIgnoreCase ("localhost"))
        return true;

    if (host.startsWithChar ('[') && host.endsWithChar (']'))
    {
        in6_addr address {};
        return inet_pton (AF_INET6, host.substring (1, host.length() - 1).toRawUTF8(), &address) == 1
            && IN6_IS_ADDR_LOOPBACK (&address);
    }

    // inet_pton only takes four plain decimal parts, so the octal, hex and short forms
    // that a resolver might still read as some other machine are refused.
    in_addr address {};
    return inet_pton (AF_INET, host.toRawUTF8(), &address) == 1
        && (ntohl (address.s_addr) >> 24) == 127;
}

/** An address's scheme (lower case) and host as libcurl reads them for the transfer. */
struct Authority
{
    juce::String scheme, host;
};

juce::String urlPart (CURLU* url, CURLUPart part)
{
    char* text = nullptr;

    if (curl_url_get (url, part, &text, 0) != CURLUE_OK)
        return {};

    const auto result = stringFromUtf8 (text);
    curl_free (text);
    return result;
}

/** Both parts empty when libcurl cannot read the address, when it carries user info (a
    host before an "@" reads like the one that is contacted), or when libcurl had to
    rewrite the host: it turns escapes and the numeric short forms (127.1, 2130706433,
    0x7f000001, 0177.0.0.1) into a dotted quad and takes "http:///x" as host "x", and an
    address that only names its host in such a form is not trusted with the token. The
    host must also be plain ASCII, so that no international name is converted on the way.
*/
Authority authorityOf (const juce::String& address)
{
    std::unique_ptr<CURLU, decltype (&curl_url_cleanup)> url (curl_url(), &curl_url_cleanup);

    // No guessing of a missing scheme. Spaces may stand in the path: only the scheme and
    // the host matter here.
    if (url == nullptr
        || curl_url_set (url.get(), CURLUPART_URL, address.toRawUTF8(), CURLU_DISALLOW_USER | CURLU_ALLOW_SPACE) != CURLUE_OK)
        return {};

    Authority authority { urlPart (url.get(), CURLUPART_SCHEME), urlPart (url.get(), CURLUPART_HOST) };

    if (authority.scheme.isEmpty() || authority.host.isEmpty())
        return {};

    for (auto c : authority.host)
        if (c < 0x21 || c > 0x7e)
            return {};

    const auto written = authority.scheme + "://" + authority.host;
    const auto next = address.substring (written.length(), written.length() + 1);

    if (! address.startsWithIgnoreCase (written) || ! (next.isEmpty() || next.containsOnly (":/?#")))
        return {};

    return authority;
}
} // namespace

juce::String webBaseUrl()
{
    auto base = addressSetting ("LARKHELM_WEB_BASE_URL", LARKHELM_DEFAULT_WEB_BASE_URL);

    if (! base.endsWithChar ('/'))
        base << '/';

    return base;
}

juce::String uploadEndpointUrl()
{
    return addressSetting ("LARKHELM_UPLOAD_URL", LARKHELM_DEFAULT_UPLOAD_URL);
}

juce::String bearerHeader (const juce::String& token)
{
    return "Authorization: Bearer " + token;
}

bool mayCarryToken (const juce::URL& address)
{
    const auto authority = authorityOf (address.toString (false));

    if (authority.scheme == "https")
        return true;

    if (authority.scheme == "http")
        return isLoopbackHost (authority.host);

    return false;
}

bool isFetchableAddress (const juce::URL& address)
{
    return mayCarryToken (address);
}
} // namespace larkhelm
