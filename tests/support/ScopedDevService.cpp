/*
 * Runs larkhelm-devservice as a child process for the life of one object and drives it over HTTP.
 * Construction spawns it with pipes on stdin and stdout, reads the port and control secret from
 * its first line, then points two environment variables at it. The fault, catalogue, file and
 * config setters and the record queries build a path and body and go through exchange(), which
 * adds the secret and reports failures, to sendControl(), which makes the connection. Waiting
 * members poll the service's request record. Destruction ends the child first, then puts the
 * environment back.
 */
#include "support/ScopedDevService.h"

#include "support/SandboxHome.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Passing it to posix_spawn gives the service this
// process's environment, sandboxed HOME included.
extern char** environ;

namespace larkhelm::test
{
namespace
{
constexpr int startTimeoutMs = 10000;

// Returns a copy because a later setenv may invalidate the pointer getenv gave. No value means the
// variable was unset, which differs from set but empty.
std::optional<std::string> environmentValue (const char* name)
{
    if (const auto* value = std::getenv (name))
        return std::string (value);

    return std::nullopt;
}

// Unsets the variable when it had no value before, so that code testing for its presence sees the
// same state as earlier.
void restoreValue (const char* name, const std::optional<std::string>& value)
{
    if (value.has_value())
        ::setenv (name, value->c_str(), 1);
    else
        ::unsetenv (name);
}

// Reads the service's first lines until "LISTENING <port> <secret>"; 0 when it never comes.
int readListeningPort (int fd, juce::String& output, juce::String& secret)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) startTimeoutMs;
    std::string text;

    // Polls in slices of 100 ms so that a silent child cannot hold the loop past the deadline. A
    // timeout or an interrupted poll just goes round again.
    while (juce::Time::getMillisecondCounter() < end)
    {
        pollfd wait { fd, POLLIN, 0 };

        if (::poll (&wait, 1, 100) <= 0)
            continue;

        char buffer[512];
        const auto got = ::read (fd, buffer, sizeof (buffer));

        // End of file means that no process holds the write end any more, usually because the
        // child died, so waiting longer is pointless.
        if (got <= 0)
            break;

        // The line may arrive in pieces: "LISTEN" and then "ING 4000 abc\n" are joined here before
        // the newline search finds a whole line.
        text.append (buffer, (size_t) got);
        const auto newline = text.find ('\n');

        if (newline != std::string::npos)
        {
            output = text;
            const auto words = juce::StringArray::fromTokens (juce::String (text.substr (0, newline)), " ", {});

            // Only the first line counts; any other text there gives 0 at once. For "LISTENING
            // 4000 abc" the secret becomes "abc" and the result 4000. A port that is not a number
            // also reads as 0, which the caller treats as a failed start.
            if (words.size() != 3 || words[0] != "LISTENING")
                return 0;

            secret = words[2];
            return words[1].getIntValue();
        }
    }

    output = text;
    return 0;
}
} // namespace

// The token is read from the options member, since optionsToUse has been moved from by then. This
// relies on options being declared before acceptedToken.
ScopedDevService::ScopedDevService (Options optionsToUse)
    : options (std::move (optionsToUse)), acceptedToken (options.token)
{
    start();
}

ScopedDevService::ScopedDevService()
    : ScopedDevService (Options {})
{
}

// Both calls do nothing when their work is already done, so a test may call stop() itself
// beforehand.
ScopedDevService::~ScopedDevService()
{
    stop();
    restoreEnvironment();
}

// Failures are reported to gtest rather than thrown, so the object still exists after one. Its
// port is then 0 or less, which makes later control calls fail without connecting. Needs
// enterSandboxHome() to have run, as freshFolder() works below that root.
void ScopedDevService::start()
{
    folder = freshFolder ("devservice");

    // Port 0 lets the system choose a free port, so services running side by side do not collide;
    // the real number comes back on stdout.
    juce::StringArray arguments { LARKHELM_DEVSERVICE_PATH,
                                  "--port", "0",
                                  "--token", options.token,
                                  "--job-seconds", juce::String (options.jobSeconds),
                                  "--data-dir", folder.getFullPathName(),
                                  "--watch-stdin" };

    if (options.recordSecrets)
        arguments.add ("--record-secrets");

    if (options.tlsFolder != juce::File())
        arguments.addArray ({ "--tls", options.tlsFolder.getFullPathName() });

    arguments.addArray (options.extraArgs);

    int toChild[2], fromChild[2];

    // O_CLOEXEC keeps these descriptors out of other programs this process starts. A stray copy of
    // a write end would hold back the end of file that the reader waits for.
    if (::pipe2 (toChild, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << "cannot create a pipe for larkhelm-devservice";
        return;
    }

    if (::pipe2 (fromChild, O_CLOEXEC) != 0)
    {
        ::close (toChild[0]);
        ::close (toChild[1]);
        ADD_FAILURE() << "cannot create a pipe for larkhelm-devservice";
        return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // dup2 clears the close-on-exec flag on the copy, so the child keeps just stdin and stdout
    // while the four original descriptors close on exec.
    posix_spawn_file_actions_adddup2 (&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, fromChild[1], STDOUT_FILENO);

    std::vector<std::string> storage;

    // All strings are stored before any pointer is taken: growing the vector moves them, and a
    // short string's characters move with it.
    for (const auto& argument : arguments)
        storage.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& argument : storage)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    const auto spawned = ::posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (toChild[0]);
    ::close (fromChild[1]);
    // The parent has now closed the child's ends, so a dead child shows up as end of file on
    // stdout. Both remaining ends go into members before the result is checked, so that stop() can
    // close them on failure too.
    childStdin = toChild[1];
    childStdout = fromChild[0];

    if (spawned != 0)
    {
        // The id is unspecified after a failed spawn; -1 keeps stop() from signalling some
        // unrelated process.
        child = -1;
        ADD_FAILURE() << "cannot start " << LARKHELM_DEVSERVICE_PATH << ": " << std::strerror (spawned);
        stop();
        return;
    }

    juce::String output;
    listeningPort = readListeningPort (childStdout, output, secret);

    if (listeningPort <= 0)
    {
        ADD_FAILURE() << "larkhelm-devservice did not report its port; it wrote: " << output;
        stop();
        return;
    }

    // Done last, so a service that failed to start leaves the environment as it was.
    if (options.pointEnvironmentAtIt)
        pointEnvironment();
}

// Ends the child in steps: end of file on its stdin, SIGTERM, then SIGKILL. May be called
// repeatedly. The port and the environment variables stay as they are, so URLs keep naming an
// address where the service no longer listens.
void ScopedDevService::stop()
{
    if (childStdin >= 0)
        ::close (std::exchange (childStdin, -1));

    // The id must be positive: kill with -1 would signal every process this user may signal. A
    // child that isRunning() has reaped is skipped, because its id may already belong to another
    // process.
    if (child > 0 && ! reaped)
    {
        ::kill (child, SIGTERM);
        auto status = 0;
        auto ended = false;

        // Waits up to 500 times 10 ms, about 5 seconds. ECHILD means there is no such child left
        // to wait for, which counts as ended.
        for (int i = 0; i < 500 && ! ended; ++i)
        {
            const auto waited = ::waitpid (child, &status, WNOHANG);
            ended = waited == child || (waited < 0 && errno == ECHILD);

            if (! ended)
                juce::Thread::sleep (10);
        }

        // SIGKILL cannot be caught or ignored, so the wait may block here.
        if (! ended)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
        }
    }

    child = -1;
    reaped = false;

    // Closed only after the child is gone, since writing to a pipe without a reader would raise
    // SIGPIPE in it.
    if (childStdout >= 0)
        ::close (std::exchange (childStdout, -1));
}

bool ScopedDevService::isRunning() const
{
    // Without this check an id of -1 would make waitpid reap any child of this process, taking its
    // exit status from whoever waits for it.
    if (child <= 0 || reaped)
        return false;

    // A child that has ended is reaped here, so stop() must not signal its id again.
    if (::waitpid (child, nullptr, WNOHANG) == child)
        reaped = true;

    return ! reaped;
}

int ScopedDevService::port() const { return listeningPort; }
// Follows setAcceptedToken(), whereas options.token keeps the value given at start.
juce::String ScopedDevService::token() const { return acceptedToken; }
// The TLS folder alone decides between http and https, here as in start() and authorityFile().
juce::String ScopedDevService::scheme() const { return options.tlsFolder != juce::File() ? "https" : "http"; }
juce::String ScopedDevService::baseUrl() const { return scheme() + "://127.0.0.1:" + juce::String (listeningPort) + "/"; }
juce::String ScopedDevService::secondBaseUrl() const { return scheme() + "://127.0.0.2:" + juce::String (listeningPort) + "/"; }

juce::File ScopedDevService::authorityFile() const
{
    return options.tlsFolder != juce::File() ? options.tlsFolder.getChildFile ("ca.pem") : juce::File();
}
juce::String ScopedDevService::uploadUrl() const { return baseUrl() + "v1/upload-infer/"; }
juce::File ScopedDevService::dataFolder() const { return folder; }

void ScopedDevService::pointEnvironment()
{
    // The old values must be saved before the setenv calls overwrite them.
    previousWebBase = environmentValue ("LARKHELM_WEB_BASE_URL");
    previousUpload = environmentValue ("LARKHELM_UPLOAD_URL");
    ::setenv ("LARKHELM_WEB_BASE_URL", baseUrl().toRawUTF8(), 1);
    ::setenv ("LARKHELM_UPLOAD_URL", uploadUrl().toRawUTF8(), 1);
    environmentPointed = true;
}

void ScopedDevService::restoreEnvironment()
{
    // The flag is cleared as it is read, so the values are restored at most once, and not at all
    // when pointEnvironment() never ran.
    if (! std::exchange (environmentPointed, false))
        return;

    restoreValue ("LARKHELM_WEB_BASE_URL", previousWebBase);
    restoreValue ("LARKHELM_UPLOAD_URL", previousUpload);
}

// For a GET the postBody is ignored. Text is sent as UTF-8 without its terminating null.
juce::String ScopedDevService::control (const juce::String& pathAndQuery, const juce::String& postBody, bool isPost) const
{
    juce::MemoryBlock body;

    if (isPost)
        body.append (postBody.toRawUTF8(), postBody.getNumBytesAsUTF8());

    return exchange (isPost ? "POST" : "GET", pathAndQuery, body);
}

juce::String ScopedDevService::secretHeader() const
{
    return "X-Larkhelm-Control: " + secret + "\r\n";
}

// Status 0 means no answer, and anything but 200 is a refusal; both become test failures. A
// refusal's body is still returned.
juce::String ScopedDevService::exchange (const juce::String& method, const juce::String& pathAndQuery, const juce::MemoryBlock& body) const
{
    // The content type is stated because the control routes refuse form types and text/plain with
    // 403.
    const auto answer = sendControl (method, pathAndQuery, body, secretHeader() + "Content-Type: application/octet-stream\r\n");
    const auto target = "/" + pathAndQuery.trimCharactersAtStart ("/");

    if (answer.status == 0)
        ADD_FAILURE() << "larkhelm-devservice does not answer " << method << " " << target;
    else if (answer.status != 200)
        ADD_FAILURE() << "larkhelm-devservice refused " << method << " " << target << " (" << answer.status << "): " << answer.body;

    return answer.body;
}

ScopedDevService::ControlAnswer ScopedDevService::sendControl (const juce::String& method, const juce::String& pathAndQuery,
                                                               const juce::MemoryBlock& body, const juce::String& headerLines) const
{
    // cpp-httplib rather than JUCE's client: that one cannot send an empty POST body, and
    // control calls should not depend on the client under test anyway.
    ControlAnswer result;

    if (listeningPort <= 0)
        return result;

    httplib::Headers headers;

    for (const auto& line : juce::StringArray::fromLines (headerLines))
        if (line.containsChar (':'))
            headers.emplace (line.upToFirstOccurrenceOf (":", false, false).toStdString(),
                             line.fromFirstOccurrenceOf (":", false, false).trimStart().toStdString());

    httplib::Client client ((scheme() + "://127.0.0.1:" + juce::String (listeningPort)).toStdString());

    // The test CA is not in the system's store, so verification succeeds only with its certificate
    // named here.
    if (authorityFile() != juce::File())
    {
        client.set_ca_cert_path (authorityFile().getFullPathName().toStdString());
        client.enable_server_certificate_verification (true);
    }

    client.set_connection_timeout (5);
    client.set_read_timeout (10);

    if (method != "GET" && method != "POST")
    {
        ADD_FAILURE() << "sendControl does not send " << method;
        return result;
    }

    // Leading slashes are reduced to one: "_control/reset" and "/_control/reset" reach the same
    // target.
    const auto target = ("/" + pathAndQuery.trimCharactersAtStart ("/")).toStdString();

    // A POST body goes through a provider: for a plain body cpp-httplib would add
    // "Content-Type: text/plain" when the caller sends none, which a test of the control
    // routes' own checks must be able to leave out.
    const auto answer = method == "GET"
                          ? client.Get (target, headers)
                          : client.Post (
                              target, headers, body.getSize(),
                              [&body] (size_t offset, size_t length, httplib::DataSink& sink) {
                                  // Writes the slice asked for, starting at offset. Capturing body
                                  // by reference is fine because Post returns only once the
                                  // exchange is over.
                                  return sink.write (static_cast<const char*> (body.getData()) + offset, length);
                              },
                              std::string());

    // Without a response the result keeps status 0, which callers read as "no answer".
    if (answer)
    {
        result.status = answer->status;
        result.body = juce::String::fromUTF8 (answer->body.data(), (int) answer->body.size());
    }

    return result;
}

juce::var ScopedDevService::requests() const
{
    return juce::JSON::parse (control ("_control/requests", {}, false));
}

juce::Array<juce::var> ScopedDevService::requestsTo (const juce::String& endpoint) const
{
    juce::Array<juce::var> matching;
    const auto all = requests();

    // When the call failed or the text was not JSON, the var holds no array and the result is
    // simply empty.
    if (auto* list = all.getArray())
        for (const auto& request : *list)
            if (request["endpoint"].toString() == endpoint)
                matching.add (request);

    return matching;
}

void ScopedDevService::reset()
{
    control ("_control/reset");
}

void ScopedDevService::setFault (const juce::String& endpoint, const juce::String& mode, int count, int value)
{
    // The var made in the last line takes over this reference-counted object and frees it after
    // the text is built.
    auto* fault = new juce::DynamicObject();
    fault->setProperty ("endpoint", endpoint);
    fault->setProperty ("mode", mode);
    fault->setProperty ("count", count);
    fault->setProperty ("value", value);
    control ("_control/faults", juce::JSON::toString (juce::var (fault), true));
}

void ScopedDevService::setAnswer (const juce::String& endpoint, int status, const juce::String& body, int count,
                                  const juce::String& retryAfter)
{
    auto* fault = new juce::DynamicObject();
    fault->setProperty ("endpoint", endpoint);
    fault->setProperty ("mode", "answer");
    fault->setProperty ("count", count);
    // The "answer" mode carries its HTTP status in "value", the field that holds milliseconds or
    // byte rates for other modes.
    fault->setProperty ("value", status);
    fault->setProperty ("body", body);
    fault->setProperty ("retryAfter", retryAfter);
    control ("_control/faults", juce::JSON::toString (juce::var (fault), true));
}

void ScopedDevService::setRedirect (const juce::String& endpoint, const juce::String& location, int count, int status)
{
    auto* fault = new juce::DynamicObject();
    fault->setProperty ("endpoint", endpoint);
    fault->setProperty ("mode", "redirect");
    fault->setProperty ("count", count);
    fault->setProperty ("value", status);
    fault->setProperty ("location", location);
    control ("_control/faults", juce::JSON::toString (juce::var (fault), true));
}

// Sends one object naming each endpoint, {"catalogue":"none","upload":"none",...}, rather than one
// call per endpoint. Unlike reset(), it keeps the recorded requests.
void ScopedDevService::clearFaults()
{
    juce::StringArray items;

    for (auto endpoint : { "catalogue", "upload", "poll", "result", "image", "clip" })
        items.add ("\"" + juce::String (endpoint) + "\":\"none\"");

    control ("_control/faults", "{" + items.joinIntoString (",") + "}");
}

void ScopedDevService::setCatalogue (const juce::String& jsonWithBasePlaceholder)
{
    control ("_control/catalogue", jsonWithBasePlaceholder);
}

void ScopedDevService::restoreCatalogue()
{
    control ("_control/catalogue/restore");
}

void ScopedDevService::putFile (const juce::String& path, const juce::MemoryBlock& bytes)
{
    // Escaped as a query parameter, so "/images/x.png" travels as "%2Fimages%2Fx.png" and an "&"
    // in a name cannot end the value. Calls exchange() directly because control() takes text, not
    // raw bytes.
    exchange ("POST", "_control/file?path=" + juce::URL::addEscapeChars (path, true), bytes);
}

void ScopedDevService::setJobSeconds (double seconds)
{
    control ("_control/config", "{\"jobSeconds\":" + juce::String (seconds) + "}");
}

void ScopedDevService::setLatency (int milliseconds)
{
    control ("_control/config", "{\"latencyMs\":" + juce::String (milliseconds) + "}");
}

int ScopedDevService::release (const juce::String& endpoint)
{
    // An empty body releases every endpoint. JSON::toString adds the quotes and escapes around the
    // name.
    const auto body = endpoint.isEmpty() ? juce::String() : "{\"endpoint\":" + juce::JSON::toString (endpoint) + "}";
    // A failed call parses to a void var, whose "released" converts to 0.
    return (int) juce::JSON::parse (control ("_control/release", body))["released"];
}

// Each round fetches the whole record again, so the predicate may see the same request many times
// and should have no side effects. That also lets it match a record that changes later, such as an
// upload whose "complete" turns true. The oldest match is returned.
juce::var ScopedDevService::waitForRequest (const juce::String& endpoint, const std::function<bool (const juce::var&)>& predicate,
                                            int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        for (const auto& record : requestsTo (endpoint))
            if (predicate (record))
                return record;

        // Checked after the lookup, so even a timeout of 0 looks once.
        if (juce::Time::getMillisecondCounter() >= end)
            break;

        juce::Thread::sleep (10);
    }

    ADD_FAILURE() << "no request to \"" << endpoint << "\" as expected came within " << timeoutMs << " ms";
    return {};
}

juce::Array<juce::var> ScopedDevService::waitForRequests (const juce::String& endpoint, int count, int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        const auto found = requestsTo (endpoint);

        // May return more than count when extra requests have arrived; to assert an exact number,
        // check the size.
        if (found.size() >= count)
            return found;

        if (juce::Time::getMillisecondCounter() >= end)
        {
            ADD_FAILURE() << found.size() << " of " << count << " requests to \"" << endpoint << "\" came within " << timeoutMs << " ms";
            return found;
        }

        juce::Thread::sleep (10);
    }
}

void ScopedDevService::setAcceptedToken (const juce::String& newToken)
{
    // JSON::toString quotes the token, so quotation marks or backslashes in it stay valid JSON.
    control ("_control/config", "{\"token\":" + juce::JSON::toString (newToken) + "}");
    acceptedToken = newToken;
}
} // namespace larkhelm::test
