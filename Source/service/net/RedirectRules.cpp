/*
 * Judges one redirect at a time from the values passed in, keeping no state between calls. The
 * refusals run first, and only an address that passes them all has its origin compared to settle
 * whether the Authorization header goes along.
 */
#include "service/net/RedirectRules.h"
#include "service/text/Utf8Text.h"

#include "service/net/ServiceConfig.h"

#include <curl/curl.h>

namespace larkhelm
{
bool isRedirectStatus (long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

juce::String originOf (const juce::String& url)
{
    auto* handle = curl_url();
    juce::String origin;

    if (handle != nullptr && curl_url_set (handle, CURLUPART_URL, url.toRawUTF8(), 0) == CURLUE_OK)
    {
        for (const auto part : { CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT })
        {
            char* text = nullptr;

            if (curl_url_get (handle, part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK && text != nullptr)
                origin << stringFromUtf8 (text).toLowerCase() << "|";

            curl_free (text);
        }
    }

    curl_url_cleanup (handle);
    return origin;
}

bool passesAddressRule (AddressRule rule, const juce::String& url)
{
    const juce::URL address (url);
    return rule == AddressRule::carriesToken ? mayCarryToken (address) : isFetchableAddress (address);
}

RedirectStep decideRedirect (const RedirectContext& context, long status, const juce::String& next)
{
    const auto refuse = [] (const juce::String& why) { return RedirectStep { false, why, false, false }; };

    if (! isRedirectStatus (status))
        return refuse ("not a redirect");

    if (next.isEmpty())
        return refuse ("a redirect without an address");

    // With maxRedirects 5, hopsSoFar 4 still allows the fifth hop and 5 is refused; 0 refuses
    // every redirect.
    if (context.hopsSoFar >= context.maxRedirects)
        return refuse ("too many redirects");

    // A redirect that keeps the method would send the body again, perhaps elsewhere.
    if (context.sendsBody && (status == 307 || status == 308))
        return refuse ("a redirect asked to send the body again");

    if (! passesAddressRule (context.rule, next))
        return refuse ("redirected to an address that may not be reached");

    const auto nextOrigin = originOf (next);
    // Unreadable addresses all give an empty origin, so without the isNotEmpty() test two of them
    // would match and keep the header. A 307 or 308 with a body was refused above, so sendsBody
    // alone decides the switch to GET.
    return { true, {}, nextOrigin.isNotEmpty() && nextOrigin == context.firstOrigin, context.sendsBody };
}
} // namespace larkhelm
