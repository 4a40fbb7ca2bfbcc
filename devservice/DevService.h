#pragma once

#include "Catalogue.h"
#include "Delivery.h"
#include "FileArea.h"
#include "HttplibInternals.h"
#include "JobQueue.h"
#include "RequestLog.h"
#include "ServiceOptions.h"
#include "TestCertificates.h"

namespace larkhelm::devservice
{
/** The local conversion service: two HTTP (or, with a TLS folder, https) servers on
    127.0.0.1 and 127.0.0.2 sharing one port, the catalogue, the jobs, the served files,
    the request record and the faults.
*/
class DevService
{
public:
    explicit DevService (const ServiceOptions&);
    ~DevService();

    /** Binds both addresses and starts serving; returns an error text, empty on success. */
    juce::String start();
    void stop();

    int port() const { return boundPort; }
    juce::String baseUrl() const;       // "http://127.0.0.1:<port>", https with TLS
    juce::String secondBaseUrl() const; // "http://127.0.0.2:<port>", https with TLS
    juce::String token() const;
    juce::File dataFolder() const { return files.root(); }

    /** The test CA's certificate that clients must trust; none without TLS. */
    juce::File authorityFile() const { return certificates.authority; }

    /** What every control request must carry in "X-Larkhelm-Control": random at each start. */
    juce::String controlSecret() const { return secret; }

private:
    void installServiceRoutes (httplib::Server&, const juce::String& address);
    void installControlRoutes (httplib::Server&);
    void installRecordingFallback (httplib::Server&, const juce::String& address);
    void writeArtistAssets() const;

    void handleCatalogue (const httplib::Request&, httplib::Response&, const juce::String& address);
    void handleUpload (const httplib::Request&, httplib::Response&, const httplib::ContentReader*, const juce::String& address);
    void handlePoll (const httplib::Request&, httplib::Response&, const juce::String& address);
    void handleAsset (const httplib::Request&, httplib::Response&, const juce::String& address);
    void handleUnknown (const httplib::Request&, httplib::Response&, const juce::String& address);

    bool hasValidBearer (const httplib::Request&) const;
    std::optional<Fault> takeFault (const juce::String& endpoint, const juce::String& address);
    int record (const httplib::Request&, ReceivedRequest);
    void noteAnswerSent (const httplib::Request&, const httplib::Response&, const juce::String& address);
    void send (const httplib::Request&, httplib::Response&, Payload, const std::optional<Fault>&, const std::string& missingBody);
    void waitLatency();

    /** Why a control request must be refused, or empty text when it may go ahead. */
    juce::String refusalOf (const httplib::Request&) const;

    /** A control route's handler behind the secret and the browser checks. */
    httplib::Server::Handler guarded (httplib::Server::Handler);
    void controlPost (httplib::Server&, const std::string& pattern, httplib::Server::Handler);

    std::unique_ptr<httplib::Server> makeServer();
    juce::String scheme() const { return usesTls ? "https" : "http"; }

    int requestedPort = 0;
    int boundPort = 0;
    mutable std::mutex settingsLock;
    juce::String acceptedToken;
    double jobSeconds = 2.0;
    int latencyMs = 0;
    bool ownsDataFolder = false;
    const juce::String secret;

    FileArea files;
    RequestLog log;
    FaultTable faults;
    StopSignal stopSignal;
    AnswerHolds holds;
    std::unique_ptr<Catalogue> catalogue;
    JobQueue jobs;

    const bool usesTls;
    TestCertificates certificates;
    juce::String certificateError;
    std::unique_ptr<httplib::Server> primary, secondary;
    std::thread primaryThread, secondaryThread;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE (DevService)
};
} // namespace larkhelm::devservice
