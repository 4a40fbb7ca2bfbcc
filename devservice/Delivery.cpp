#include "Delivery.h"

#include "HttpText.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstring>
#include <limits>

namespace larkhelm::devservice
{
bool StopSignal::sleep (int milliseconds)
{
    std::unique_lock guard (lock);
    return ! wake.wait_for (guard, std::chrono::milliseconds (juce::jmax (0, milliseconds)), [this] { return stopped.load(); });
}

void StopSignal::stop()
{
    {
        const std::scoped_lock guard (lock);
        stopped = true;
    }
    wake.notify_all();
}

Payload jsonPayload (const std::string& json, int status)
{
    Payload payload;
    payload.status = status;
    payload.body = json;
    return payload;
}

bool replacesAnswer (const std::optional<Fault>& fault)
{
    if (! fault.has_value())
        return false;

    switch (fault->mode)
    {
        case FaultMode::nonjson:
        case FaultMode::missing:
        case FaultMode::drop:
        case FaultMode::error:
        case FaultMode::redirect:
            return true;
        case FaultMode::none:
        case FaultMode::delay:
        case FaultMode::truncate:
        case FaultMode::slow:
            return false;
    }

    return false;
}

namespace
{
struct Endpoint
{
    std::string address;
    int port = -1;
};

Endpoint endpointOf (const sockaddr_storage& storage)
{
    Endpoint endpoint;
    char text[INET6_ADDRSTRLEN] {};

    if (storage.ss_family == AF_INET)
    {
        const auto& in = reinterpret_cast<const sockaddr_in&> (storage);
        ::inet_ntop (AF_INET, &in.sin_addr, text, sizeof (text));
        endpoint.port = ntohs (in.sin_port);
    }
    else if (storage.ss_family == AF_INET6)
    {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&> (storage);
        ::inet_ntop (AF_INET6, &in6.sin6_addr, text, sizeof (text));
        endpoint.port = ntohs (in6.sin6_port);
    }

    endpoint.address = text;
    return endpoint;
}

// Reads the whole file or a slice of it for a content provider.
bool readSlice (const juce::File& file, size_t offset, size_t length, std::string& out)
{
    juce::FileInputStream in (file);

    if (! in.openedOk() || ! in.setPosition ((juce::int64) offset))
        return false;

    out.resize (length);
    const auto got = in.read (out.data(), (int) length);
    out.resize ((size_t) juce::jmax (0, got));
    return got > 0;
}

std::string bodyOf (const Payload& payload)
{
    if (payload.file == juce::File())
        return payload.body;

    juce::MemoryBlock bytes;
    payload.file.loadFileAsData (bytes);
    return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
}

void sendNormally (httplib::Response& response, const Payload& payload)
{
    response.status = payload.status;

    if (payload.file == juce::File())
    {
        response.set_content (payload.body, payload.contentType.c_str());
        return;
    }

    const auto file = payload.file;
    response.set_content_provider ((size_t) file.getSize(), payload.contentType,
                                   [file] (size_t offset, size_t length, httplib::DataSink& sink)
                                   {
                                       std::string chunk;

                                       if (! readSlice (file, offset, juce::jmin (length, (size_t) 65536), chunk))
                                           return false;

                                       return sink.write (chunk.data(), chunk.size());
                                   });
}

// Sends `limit` bytes of the body in pieces of `piece` with `pauseMs` between them,
// after a Content-Length for the whole body; stops short when the limit is reached.
void sendPaced (httplib::Response& response, const Payload& payload, size_t limit, size_t piece, int pauseMs, StopSignal& stop)
{
    auto body = std::make_shared<std::string> (bodyOf (payload));
    response.status = payload.status;
    response.set_content_provider (body->size(), payload.contentType,
                                   [body, limit, piece, pauseMs, &stop] (size_t offset, size_t, httplib::DataSink& sink)
                                   {
                                       if (offset >= limit || stop.stopping())
                                           return false;

                                       if (offset > 0 && pauseMs > 0 && ! stop.sleep (pauseMs))
                                           return false;

                                       const auto count = juce::jmin (piece, limit - offset, body->size() - offset);
                                       return sink.write (body->data() + offset, count);
                                   });
}

const char* errorPage = "<!DOCTYPE html>\n<html><head><title>500 Internal Server Error</title></head>"
                        "<body><h1>Internal Server Error</h1><p>The server met an unexpected condition.</p></body></html>\n";
} // namespace

bool dropConnection (const httplib::Request& request)
{
    // cpp-httplib does not hand the socket to handlers: find it by its two ends and shut it.
    auto* folder = ::opendir ("/proc/self/fd");

    if (folder == nullptr)
        return false;

    auto dropped = false;

    while (auto* item = ::readdir (folder))
    {
        const auto fd = std::atoi (item->d_name);
        struct stat info {};

        if (fd <= 2 || ::fstat (fd, &info) != 0 || ! S_ISSOCK (info.st_mode))
            continue;

        sockaddr_storage local {}, peer {};
        socklen_t localLength = sizeof (local), peerLength = sizeof (peer);

        if (::getsockname (fd, reinterpret_cast<sockaddr*> (&local), &localLength) != 0
            || ::getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &peerLength) != 0)
            continue;

        const auto localEnd = endpointOf (local);
        const auto peerEnd = endpointOf (peer);

        if (localEnd.port == request.local_port && peerEnd.port == request.remote_port
            && localEnd.address == request.local_addr && peerEnd.address == request.remote_addr)
        {
            const linger abort { 1, 0 };
            ::setsockopt (fd, SOL_SOCKET, SO_LINGER, &abort, sizeof (abort));
            ::shutdown (fd, SHUT_RDWR);
            dropped = true;
            break;
        }
    }

    ::closedir (folder);
    return dropped;
}

void deliver (const httplib::Request& request, httplib::Response& response, Payload payload, const std::optional<Fault>& fault,
              const std::string& missingBody, const std::string& redirectBase, StopSignal& stop)
{
    if (! fault.has_value())
        return sendNormally (response, payload);

    switch (fault->mode)
    {
        case FaultMode::none:
            return sendNormally (response, payload);

        case FaultMode::delay:
            stop.sleep (fault->value);
            return sendNormally (response, payload);

        case FaultMode::nonjson:
            response.status = 200;
            response.set_content ("Service temporarily unavailable, this is not JSON.\n", "text/plain");
            return;

        case FaultMode::missing:
            response.status = 200;
            response.set_content (missingBody, "application/json");
            return;

        case FaultMode::drop:
            dropConnection (request);
            response.status = 500;
            return;

        case FaultMode::error:
            response.status = 500;
            response.set_content (errorPage, "text/html");
            return;

        case FaultMode::truncate:
        {
            const auto size = payload.file == juce::File() ? payload.body.size() : (size_t) payload.file.getSize();
            const auto half = size / 2;
            const auto limit = fault->value > 0 && size > 0 ? juce::jmin ((size_t) fault->value, size - 1) : half;
            return sendPaced (response, payload, limit, 65536, 0, stop);
        }

        case FaultMode::slow:
        {
            const auto piece = (size_t) (fault->value > 0 ? fault->value : 4096);
            return sendPaced (response, payload, std::numeric_limits<size_t>::max(), piece, 100, stop);
        }

        case FaultMode::redirect:
        {
            auto location = fault->location.isNotEmpty() ? fault->location.toStdString() : redirectBase + request.target;
            const auto status = fault->value;
            response.status = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) ? status : 302;
            response.set_header ("Location", location);
            response.set_content (errorJson ("moved"), "application/json");
            return;
        }
    }
}
} // namespace larkhelm::devservice
