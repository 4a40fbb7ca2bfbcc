#pragma once

#include "service/net/Transfer.h"

namespace larkhelm
{
/** True for the statuses that name another address to go to: 301, 302, 303, 307, 308. */
bool isRedirectStatus (long status);

/** Scheme, host and port of an address as libcurl itself reads them ("https|host|443|"),
    empty for an address it cannot read. Two addresses of one origin share a connection
    and an Authorization header.
*/
juce::String originOf (const juce::String& url);

/** True when the address passes the request's rule: mayCarryToken() for service
    requests, isFetchableAddress() for addresses the service handed back.
*/
bool passesAddressRule (AddressRule rule, const juce::String& url);

/** Where a transfer stands when an answer asks it to go elsewhere. */
struct RedirectContext
{
    AddressRule rule = AddressRule::fetchable;
    bool sendsBody = false; ///< the request so far is a POST
    int hopsSoFar = 0;      ///< redirects already followed
    int maxRedirects = 5;
    juce::String firstOrigin; ///< originOf() the address first asked
};

/** What to do with one redirect. */
struct RedirectStep
{
    bool follow = false;
    juce::String refusal;           ///< why not, when not followed
    bool keepAuthorization = false; ///< the next address has the first one's origin
    bool switchToGet = false;       ///< a POST answered 301, 302 or 303 goes on as a GET without its body
};

/** Decides one redirect to next after an answer of status: at most maxRedirects hops,
    never a body sent again (307 and 308 after a POST), never to an address the rule
    refuses, and the Authorization header only to the first origin. A pure function.
*/
RedirectStep decideRedirect (const RedirectContext&, long status, const juce::String& next);
} // namespace larkhelm
