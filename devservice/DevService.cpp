#include "DevService.h"

#include "ArtistAssets.h"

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
    // An idle kept-alive connection holds up stop() for up to this long.
    server.set_keep_alive_timeout (2);
}
} // namespace

void LoopbackServer::releaseBoundSocket()
{
    const auto socket = svr_sock_.exchange (INVALID_SOCKET);

    if (socket != INVALID_SOCKET)
        ::close (socket);
}

DevService::DevService (const ServiceOptions& options)
    : requestedPort (options.port),
      acceptedToken (options.token),
      jobSeconds (options.jobSeconds),
      ownsDataFolder (options.dataFolder == juce::File()),
      files (chooseDataFolder (options))
{
    configure (primary);
    configure (secondary);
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

    // With a free port asked for, try again if 127.0.0.2 happens to hold the one we got.
    for (int attempt = 0; attempt < 20 && boundPort == 0; ++attempt)
    {
        const auto port = requestedPort != 0 ? (primary.bind_to_port (primaryAddress, requestedPort) ? requestedPort : -1)
                                             : primary.bind_to_any_port (primaryAddress);

        if (port <= 0)
            return "cannot listen on " + juce::String (primaryAddress) + (requestedPort != 0 ? ":" + juce::String (requestedPort) : juce::String());

        if (secondary.bind_to_port (secondaryAddress, port))
        {
            boundPort = port;
            break;
        }

        primary.releaseBoundSocket();

        if (requestedPort != 0)
            return "cannot listen on " + juce::String (secondaryAddress) + ":" + juce::String (port);
    }

    if (boundPort == 0)
        return "cannot find a port free on both loopback addresses";

    catalogue = std::make_unique<Catalogue> (baseUrl(), secondBaseUrl());
    writeArtistAssets();

    installControlRoutes (primary);
    installServiceRoutes (primary, primaryAddress);
    installServiceRoutes (secondary, secondaryAddress);
    installRecordingFallback (primary, primaryAddress);
    installRecordingFallback (secondary, secondaryAddress);

    primaryThread = std::thread ([this] { primary.listen_after_bind(); });
    secondaryThread = std::thread ([this] { secondary.listen_after_bind(); });

    // stop() only reaches a server that has entered its accept loop.
    for (int i = 0; i < 2000 && ! (primary.is_running() && secondary.is_running()); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    running = true;
    return {};
}

void DevService::stop()
{
    stopSignal.stop();
    jobs.shutdown();
    primary.stop();
    secondary.stop();

    if (primaryThread.joinable())
        primaryThread.join();

    if (secondaryThread.joinable())
        secondaryThread.join();

    running = false;
}

juce::String DevService::baseUrl() const
{
    return "http://" + juce::String (primaryAddress) + ":" + juce::String (boundPort);
}

juce::String DevService::secondBaseUrl() const
{
    return "http://" + juce::String (secondaryAddress) + ":" + juce::String (boundPort);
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
    return faults.take (endpoint, address == primaryAddress);
}

void DevService::send (const httplib::Request& request, httplib::Response& response, Payload payload,
                       const std::optional<Fault>& fault, const std::string& missingBody)
{
    deliver (request, response, std::move (payload), fault, missingBody, secondBaseUrl().toStdString(), stopSignal);
}
} // namespace larkhelm::devservice
