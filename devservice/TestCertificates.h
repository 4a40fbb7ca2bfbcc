#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm::devservice
{
/** The files of a private certificate authority made for one run of the service. */
struct TestCertificates
{
    juce::File authority;   ///< the CA's certificate (PEM): what a client must trust
    juce::File certificate; ///< the server's certificate for 127.0.0.1, 127.0.0.2 and localhost
    juce::File privateKey;  ///< the server's key (PEM, mode 0600)
};

/** Makes a new test CA and a server certificate signed by it, both with fresh P-256 keys,
    and writes them into the folder (created when missing) as ca.pem, server.pem and
    server-key.pem, replacing files of earlier runs. The CA's own key is never written, so
    nothing else can be signed by it. Returns an error text, empty on success.
*/
juce::String makeTestCertificates (const juce::File& folder, TestCertificates& made);
} // namespace larkhelm::devservice
