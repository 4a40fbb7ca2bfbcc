#include "service/ServiceConfig.h"

#include <arpa/inet.h>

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

/** The host as the transfer library will connect to it, or empty text when the
    authority holds anything that could make it connect elsewhere (user info,
    backslashes, escapes, white space).
*/
juce::String hostOf (const juce::String& address)
{
    const auto afterScheme = address.fromFirstOccurrenceOf ("://", false, false);
    const auto end = afterScheme.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? afterScheme : afterScheme.substring (0, end);

    if (authority.isEmpty() || authority.containsAnyOf ("@\\% \t\r\n"))
        return {};

    for (auto c : authority)
        if (c < 0x21 || c > 0x7e)
            return {};

    if (authority.startsWithChar ('['))
    {
        const auto close = authority.indexOfChar (']');

        if (close < 0)
            return {};

        const auto rest = authority.substring (close + 1);

        if (rest.isNotEmpty() && ! (rest.startsWithChar (':') && rest.substring (1).containsOnly ("0123456789")))
            return {};

        return authority.substring (0, close + 1);
    }

    const auto colon = authority.indexOfChar (':');

    if (colon < 0)
        return authority;

    if (! authority.substring (colon + 1).containsOnly ("0123456789"))
        return {};

    return authority.substring (0, colon);
}

juce::String schemeOf (const juce::String& address)
{
    if (! address.contains ("://"))
        return {};

    return address.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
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
    const auto text = address.toString (false);
    const auto scheme = schemeOf (text);

    if (scheme == "https")
        return hostOf (text).isNotEmpty();

    if (scheme == "http")
        return isLoopbackHost (hostOf (text));

    return false;
}

bool isFetchableAddress (const juce::URL& address)
{
    return mayCarryToken (address);
}
