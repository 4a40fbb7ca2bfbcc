#include "HttplibInternals.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace larkhelm::devservice
{
// The service binds a free port on 127.0.0.1 and then the same port on 127.0.0.2; when the
// second address holds that port already, the first socket must be given back before the
// next try. Server::stop() only closes the socket of a server that is listening, and
// nothing public closes one that is only bound, so this closes the protected svr_sock_
// the way stop() does. A pointer to the member, taken in a derived class, reaches it in
// any server, the TLS one included.
namespace
{
struct BoundSocketAccess : httplib::Server
{
    static std::atomic<socket_t>& of (httplib::Server& server) { return server.*(&BoundSocketAccess::svr_sock_); }
};
} // namespace

void releaseBoundSocket (httplib::Server& server)
{
    const auto socket = BoundSocketAccess::of (server).exchange (INVALID_SOCKET);

    if (socket != INVALID_SOCKET)
        ::close (socket);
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
} // namespace

// The drop fault must close a connection in the middle of a request and an upload must
// notice a client that went away, but handlers only get the Request, never its socket.
// cpp-httplib fills the Request's local and remote address and port from getsockname()
// and getpeername() in inet_ntop()'s text, and keeps the socket open in this process
// while the handler runs: so the socket is the one whose two ends match those four.
int connectionSocket (const httplib::Request& request)
{
    auto* folder = ::opendir ("/proc/self/fd");

    if (folder == nullptr)
        return -1;

    auto found = -1;

    while (auto* item = ::readdir (folder))
    {
        const auto fd = std::atoi (item->d_name);
        struct stat info
        {};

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
            found = fd;
            break;
        }
    }

    ::closedir (folder);
    return found;
}
} // namespace larkhelm::devservice
