#include "DevService.h"

#include "ArtistAssets.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>
#include <unistd.h>

namespace larkhelm::devservice
{
namespace
{
constexpr const char* primaryAddress = "127.0.0.1";
constexpr const char* secondaryAddress = "127.0.0.2";
constexpr size_t largestBody = (size_t) 512 * 1024 * 1024;

juce::File chooseDataFolder (const ServiceOptions& options)
{
    if (options.dataFolder != juce::File())
        return options.dataFolder;

    return juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("larkhelm-devservice", {}, false);
}

void configure (httplib::Server& server)
{
    server.new_task_queue = [] { return new httplib::ThreadPool (32); };
    server.set_payload_max_length (largestBody);
    // cpp-httplib writes the head and the body of an answer separately; with Nagle's
    // algorithm the body then waits for the client's delayed ACK, some 40 ms an answer.
    server.set_tcp_nodelay (true);
    // An idle kept-alive connection holds up stop() for up to this long.
    server.set_keep_alive_timeout (2);
    // A client that keeps its connection (the polls of a job) may send many requests on it.
    server.set_keep_alive_max_count (100000);
}

// 128 bits from the kernel's secure source, as 32 hex digits.
juce::String makeSecret()
{
    unsigned char bytes[16] {};
    size_t got = 0;

    while (got < sizeof (bytes))
    {
        const auto n = ::getrandom (bytes + got, sizeof (bytes) - got, 0);

        if (n > 0)
            got += (size_t) n;
        else if (errno != EINTR)
            throw std::runtime_error ("no secure random source for the control secret");
    }

    return juce::String::toHexString (bytes, (int) sizeof (bytes), 0);
}
} // namespace

DevService::DevService (const ServiceOptions& options)
    : requestedPort (options.port),
      acceptedToken (options.token),
      jobSeconds (options.jobSeconds),
      latencyMs (options.latencyMs),
      ownsDataFolder (options.dataFolder == juce::File()),
      secret (makeSecret()),
      files (chooseDataFolder (options)),
      log (options.recordSecrets),
      usesTls (options.tlsFolder != juce::File())
{
    if (usesTls)
        certificateError = makeTestCertificates (options.tlsFolder, certificates);

    primary = makeServer();
    secondary = makeServer();
    configure (*primary);
    configure (*secondary);
}

std::unique_ptr<httplib::Server> DevService::makeServer()
{
    if (! usesTls)
        return std::make_unique<httplib::Server>();

    // Without certificates it stays invalid, and start() says why.
    return std::make_unique<httplib::SSLServer> (certificates.certificate.getFullPathName().toRawUTF8(),
                                                 certificates.privateKey.getFullPathName().toRawUTF8());
}

DevService::~DevService()
{
    stop();

    if (ownsDataFolder)
        files.root().deleteRecursively();
}

juce::String DevService::start()
{
    if (! files.root().isDirectory())
        return "cannot create the data folder " + files.root().getFullPathName();

    if (certificateError.isNotEmpty())
        return "cannot serve TLS: " + certificateError;

    if (! primary->is_valid() || ! secondary->is_valid())
        return "cannot serve TLS with the certificates in " + certificates.certificate.getParentDirectory().getFullPathName();

    // With a free port asked for, try again if 127.0.0.2 happens to hold the one we got.
    for (int attempt = 0; attempt < 20 && boundPort == 0; ++attempt)
    {
        const auto port = requestedPort != 0 ? (primary->bind_to_port (primaryAddress, requestedPort) ? requestedPort : -1)
                                             : primary->bind_to_any_port (primaryAddress);

        if (port <= 0)
            return "cannot listen on " + juce::String (primaryAddress) + (requestedPort != 0 ? ":" + juce::String (requestedPort) : juce::String());

        if (secondary->bind_to_port (secondaryAddress, port))
        {
            boundPort = port;
            break;
        }

        releaseBoundSocket (*primary);

        if (requestedPort != 0)
            return "cannot listen on " + juce::String (secondaryAddress) + ":" + juce::String (port);
    }

    if (boundPort == 0)
        return "cannot find a port free on both loopback addresses";

    catalogue = std::make_unique<Catalogue> (baseUrl(), secondBaseUrl());
    writeArtistAssets();

    installControlRoutes (*primary);
    installServiceRoutes (*primary, primaryAddress);
    installServiceRoutes (*secondary, secondaryAddress);
    installRecordingFallback (*primary, primaryAddress);
    installRecordingFallback (*secondary, secondaryAddress);

    primaryThread = std::thread ([this] { primary->listen_after_bind(); });
    secondaryThread = std::thread ([this] { secondary->listen_after_bind(); });

    // stop() only reaches a server that has entered its accept loop.
    for (int i = 0; i < 2000 && ! (primary->is_running() && secondary->is_running()); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    running = true;
    return {};
}

void DevService::stop()
{
    stopSignal.stop();
    holds.stop();
    jobs.shutdown();
    primary->stop();
    secondary->stop();

    if (primaryThread.joinable())
        primaryThread.join();

    if (secondaryThread.joinable())
        secondaryThread.join();

    running = false;
}

juce::String DevService::baseUrl() const
{
    return scheme() + "://" + juce::String (primaryAddress) + ":" + juce::String (boundPort);
}

juce::String DevService::secondBaseUrl() const
{
    return scheme() + "://" + juce::String (secondaryAddress) + ":" + juce::String (boundPort);
}

juce::String DevService::token() const
{
    const std::scoped_lock guard (settingsLock);
    return acceptedToken;
}

void DevService::writeArtistAssets() const
{
    for (const auto& artist : demoArtists())
    {
        files.put ("/images/" + artist.name + ".png", makeArtistPicture (artist));
        files.put ("/clips/" + artist.name + ".wav", makeArtistClip (artist));
    }
}

bool DevService::hasValidBearer (const httplib::Request& request) const
{
    const auto header = request.get_header_value ("Authorization");
    return juce::String::fromUTF8 (header.data(), (int) header.size()) == "Bearer " + token();
}

std::optional<Fault> DevService::takeFault (const juce::String& endpoint, const juce::String& address)
{
    auto fault = faults.take (endpoint, address == primaryAddress);

    // Taken before the request is recorded: a release that a test sends after seeing the
    // record then always frees this answer.
    if (fault.has_value() && fault->mode == FaultMode::hold)
        fault->holdTicket = holds.ticket (endpoint);

    return fault;
}

void DevService::waitLatency()
{
    int wait = 0;
    {
        const std::scoped_lock guard (settingsLock);
        wait = latencyMs;
    }

    if (wait > 0)
        stopSignal.sleep (wait);
}
} // namespace larkhelm::devservice
