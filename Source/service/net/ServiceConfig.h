#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm
{
/** The service's web base address, always ending in "/".

    LARKHELM_WEB_BASE_URL in the environment overrides the compiled-in default; it is
    read at every call, so a test can point a running process at a local service.
*/
juce::String webBaseUrl();

/** The full address of the upload endpoint; LARKHELM_UPLOAD_URL overrides the default. */
juce::String uploadEndpointUrl();

/** The one extra header line of every service request: "Authorization: Bearer " and
    the token, verbatim.
*/
juce::String bearerHeader (const juce::String& token);

/** True when the address may carry the bearer token: https to any host, or plain http
    to a loopback host (127.0.0.0/8, ::1 or localhost).
*/
bool mayCarryToken (const juce::URL& address);

/** True when an address handed back by the service (result, picture, clip) may be
    fetched at all: the same rule as for the token, since a plain-http fetch to another
    machine could be read or altered on the way.
*/
bool isFetchableAddress (const juce::URL& address);
} // namespace larkhelm
