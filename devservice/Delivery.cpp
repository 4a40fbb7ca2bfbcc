/*
 * Turns a finished payload and an optional fault into what an HTTP client sees: the plain answer,
 * a different one, a slow or shortened one, or a broken connection. deliver chooses, and the
 * helpers either set the content at once or register a provider that httplib calls with a growing
 * offset after deliver has returned. Providers therefore own their data, but refer to the
 * StopSignal, which must outlive the response. StopSignal and AnswerHolds are where request
 * threads wait, and stopping either one wakes its waiters.
 */
#include "Delivery.h"

#include "HttpText.h"
#include "HttplibInternals.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace larkhelm::devservice
{
// True when the whole time passed, false when stop() came before or during it. wait_for returns
// the predicate's value, hence the negation.
bool StopSignal::sleep (int milliseconds)
{
    std::unique_lock guard (lock);
    return ! wake.wait_for (guard, std::chrono::milliseconds (juce::jmax (0, milliseconds)), [this] { return stopped.load(); });
}

void StopSignal::stop()
{
    {
        // The flag changes under the lock so that a sleeper cannot test it, miss the notification
        // and then sleep out its full time.
        const std::scoped_lock guard (lock);
        stopped = true;
    }
    wake.notify_all();
}

// A ticket is the number of releases so far, and only a later release frees it: with two releases
// made the ticket is 2, and the third frees it because 3 > 2. A release between ticket() and
// wait() is therefore not lost.
juce::int64 AnswerHolds::ticket (const juce::String& endpoint)
{
    const std::scoped_lock guard (lock);
    held.emplace (endpoint, releases);
    return releases;
}

// Takes no lock itself; wait() and release() call it with the lock held.
bool AnswerHolds::released (const juce::String& endpoint, juce::int64 ticket) const
{
    const auto found = releasedAt.find (endpoint);
    return stopped || allReleasedAt > ticket || (found != releasedAt.end() && found->second > ticket);
}

void AnswerHolds::wait (const juce::String& endpoint, juce::int64 ticket)
{
    std::unique_lock guard (lock);
    wake.wait (guard, [&] { return released (endpoint, ticket); });

    // Requests for one endpoint may hold equal tickets, so exactly one entry is erased, whichever
    // comes first. The erased iterator is invalid, so the loop must end there.
    for (auto [item, end] = held.equal_range (endpoint); item != end; ++item)
    {
        if (item->second == ticket)
        {
            held.erase (item);
            break;
        }
    }
}

int AnswerHolds::release (const juce::String& endpoint)
{
    auto freed = 0;
    {
        const std::scoped_lock guard (lock);

        // Counted before the numbers below change, since afterwards the freed entries would
        // already pass as released. Entries freed earlier whose threads have not yet woken are not
        // counted again.
        for (const auto& [name, ticket] : held)
            if ((endpoint.isEmpty() || name == endpoint) && ! released (name, ticket))
                ++freed;

        ++releases;

        if (endpoint.isEmpty())
            allReleasedAt = releases;
        else
            releasedAt[endpoint] = releases;
    }
    wake.notify_all();
    return freed;
}

void AnswerHolds::stop()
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

// True for the modes in which deliver() ignores the payload, so the real answer has no effect on
// what is sent. Keep the two switches in step.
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
        case FaultMode::answer:
            return true;
        case FaultMode::none:
        case FaultMode::delay:
        case FaultMode::truncate:
        case FaultMode::slow:
        case FaultMode::hold:
        case FaultMode::throttle:
        case FaultMode::announce:
            return false;
    }

    return false;
}

namespace
{
// Reads the whole file or a slice of it for a content provider.
bool readSlice (const juce::File& file, size_t offset, size_t length, std::string& out)
{
    juce::FileInputStream in (file);

    if (! in.openedOk() || ! in.setPosition ((juce::int64) offset))
        return false;

    // read() writes straight into the string, so it gets its full size first and is then cut to
    // what arrived; an error's negative count becomes zero.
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

    // The provider runs after this function has returned, so it captures a copy of the file and
    // not the payload reference.
    const auto file = payload.file;
    response.set_content_provider ((size_t) file.getSize(), payload.contentType,
                                   [file] (size_t offset, size_t length, httplib::DataSink& sink) {
                                       std::string chunk;

                                       // At most 64 KiB is read per call, which keeps a large
                                       // result out of memory; httplib asks again from the next
                                       // offset.
                                       if (! readSlice (file, offset, juce::jmin (length, (size_t) 65536), chunk))
                                           return false;

                                       return sink.write (chunk.data(), chunk.size());
                                   });
}

// Sends `limit` bytes of the body in pieces of `piece` with `pauseMs` between them,
// after a Content-Length for the whole body; stops short when the limit is reached.
void sendPaced (httplib::Response& response, const Payload& payload, size_t limit, size_t piece, int pauseMs, StopSignal& stop)
{
    // Shared, because httplib keeps and copies the provider beyond this call, and the body should
    // not be copied with it.
    auto body = std::make_shared<std::string> (bodyOf (payload));
    response.status = payload.status;
    response.set_content_provider (body->size(), payload.contentType,
                                   [body, limit, piece, pauseMs, &stop] (size_t offset, size_t, httplib::DataSink& sink) {
                                       // Returning false before the announced length is reached
                                       // breaks the transfer off, so the client receives fewer
                                       // bytes than Content-Length promised.
                                       if (offset >= limit || stop.stopping())
                                           return false;

                                       // No pause comes before the first piece: 10000 bytes in
                                       // pieces of 4096 go out as 4096, 4096 and 1808 with two
                                       // pauses.
                                       if (offset > 0 && pauseMs > 0 && ! stop.sleep (pauseMs))
                                           return false;

                                       const auto count = juce::jmin (piece, limit - offset, body->size() - offset);
                                       return sink.write (body->data() + offset, count);
                                   });
}

const char* reasonOf (int status)
{
    switch (status)
    {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 410: return "Gone";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "Error";
    }
}

std::string errorPage (int status)
{
    const auto title = std::to_string (status) + " " + reasonOf (status);
    return "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head><body><h1>" + reasonOf (status)
         + "</h1><p>The server could not answer this request.</p></body></html>\n";
}

} // namespace

bool dropConnection (const httplib::Request& request)
{
    const auto fd = connectionSocket (request);

    if (fd < 0)
        return false;

    // Linger with a zero timeout makes the eventual close discard unsent data and reset the
    // connection. The shutdown ends traffic now but leaves the descriptor open for httplib to
    // close.
    const linger abort { 1, 0 };
    ::setsockopt (fd, SOL_SOCKET, SO_LINGER, &abort, sizeof (abort));
    ::shutdown (fd, SHUT_RDWR);
    return true;
}

bool peerHasClosed (const httplib::Request& request)
{
    const auto fd = connectionSocket (request);

    if (fd < 0)
        return true;

    char next = 0;
    // Peeking leaves the byte for httplib to read, and the call does not block. Zero means the
    // peer ended its side; EAGAIN, EWOULDBLOCK and EINTR only mean that nothing was read this
    // time.
    const auto got = ::recv (fd, &next, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void deliver (const httplib::Request& request, httplib::Response& response, Payload payload, const std::optional<Fault>& fault,
              const std::string& missingBody, const std::string& redirectBase, StopSignal& stop)
{
    if (! fault.has_value())
        return sendNormally (response, payload);

    switch (fault->mode)
    {
        case FaultMode::none:
        case FaultMode::hold:     // the caller has held the answer already
        case FaultMode::throttle: // the upload was read slowly already
            return sendNormally (response, payload);

        case FaultMode::delay:
            // The result is ignored: a stop cuts the delay short and the answer still goes out.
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
            // The socket is already shut down, so the client sees this status only if no socket
            // was found to drop.
            response.status = 500;
            return;

        case FaultMode::error:
            response.status = fault->value >= 400 && fault->value <= 599 ? fault->value : 500;
            response.set_content (errorPage (response.status), "text/html");
            return;

        case FaultMode::truncate:
        {
            const auto size = payload.file == juce::File() ? payload.body.size() : (size_t) payload.file.getSize();
            const auto half = size / 2;
            // The cap at size - 1 keeps at least one byte back. For 1000 bytes, a value of 300
            // sends 300, 5000 sends 999 and 0 sends half, 500. The size test keeps an empty body
            // from wrapping around.
            const auto limit = fault->value > 0 && size > 0 ? juce::jmin ((size_t) fault->value, size - 1) : half;
            return sendPaced (response, payload, limit, 65536, 0, stop);
        }

        case FaultMode::slow:
        {
            const auto piece = (size_t) (fault->value > 0 ? fault->value : 4096);
            // The maximum as limit means no cut; the default piece of 4096 bytes every 100 ms
            // gives about 40 kB/s.
            return sendPaced (response, payload, std::numeric_limits<size_t>::max(), piece, 100, stop);
        }

        case FaultMode::announce:
        {
            // Says far more than it sends: what a client writes before it refuses shows.
            auto body = std::make_shared<std::string> (bodyOf (payload));
            // The value counts MiB: 3 announces 3145728 bytes, and zero or less announces 1 MiB.
            const auto announced = (size_t) juce::jmax (1, fault->value) << 20;
            response.status = payload.status;
            response.set_content_provider (announced, payload.contentType,
                                           [body, &stop] (size_t offset, size_t length, httplib::DataSink& sink) {
                                               if (offset >= body->size() || stop.stopping())
                                                   return false;

                                               return sink.write (body->data() + offset, juce::jmin (length, body->size() - offset));
                                           });
            return;
        }

        case FaultMode::answer:
            // A value outside 100 to 599, such as an unset 0, falls back to 200.
            response.status = fault->value >= 100 && fault->value <= 599 ? fault->value : 200;

            if (fault->retryAfter.isNotEmpty())
                response.set_header ("Retry-After", fault->retryAfter.toStdString());

            response.set_content (fault->body.toStdString(), "application/json");
            return;

        case FaultMode::redirect:
        {
            // Without a location of its own, the redirect leads to the same path and query on
            // redirectBase.
            auto location = fault->location.isNotEmpty() ? fault->location.toStdString() : redirectBase + request.target;
            const auto status = fault->value;
            // Only these five redirect codes pass through: 307 stays 307, while 304 or 0 becomes
            // 302.
            response.status = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) ? status : 302;
            response.set_header ("Location", location);
            response.set_content (errorJson ("moved"), "application/json");
            return;
        }
    }
}
} // namespace larkhelm::devservice
