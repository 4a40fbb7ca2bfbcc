#pragma once

#include <httplib.h>

namespace larkhelm::devservice
{
/*  The two places where the service relies on how cpp-httplib works inside rather than on
    its public interface. Both were written for the version that devservice/CMakeLists.txt
    insists on; a new version means reading them again against its httplib.h.
*/

/** Gives back the socket a server (plain or TLS) bound but will not listen on. */
void releaseBoundSocket (httplib::Server&);

/** The socket of the connection a request came on, or -1 when it cannot be found. */
int connectionSocket (const httplib::Request&);
} // namespace larkhelm::devservice
