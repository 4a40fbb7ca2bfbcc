#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace larkhelm::test
{
/** Starts larkhelm-devservice on a free loopback port for one test and stops it after.
    While it lives, LARKHELM_WEB_BASE_URL and LARKHELM_UPLOAD_URL of this process point at it
    (restored on destruction).

    What the service offers (see larkhelm-devservice --help):
    - GET /api/db/models with "Authorization: Bearer <token>": {"models":[...]} with the demo
      artists Tenor, Soprano, Alto, Baritone and Bass (Bass has an empty "modelIdGPU");
      a wrong or missing token gives {"error":"invalid token"} with status 401.
    - POST /v1/upload-infer/ (multipart, file part "upload"): {"id":N,"infer_hash":"..."};
      a refused upload answers {"error":...} without "id". Uploads that are not readable
      audio still get an id; their job then answers {"status":"failed","error":...}.
    - POST /api/infer/<id> (form field "infer_hash"): {"status":"running"} for at least
      jobSeconds and until converted, then {"status":"done","audio_file_path":
      "http://127.0.0.1:<port>/results/<id>/<upload name without extension>.wav",
      "transpose_applied":steps}.
    - GET /images/<name>.png, /clips/<name>.wav, /results/...: files, without a token.
    - The same endpoints answer on 127.0.0.2 with the same port (secondBaseUrl()).

    Control endpoints, used by the members below. Each needs the header
    "X-Larkhelm-Control: <secret>" with the secret the service prints at start
    ("LISTENING <port> <secret>"); without it, with a wrong one, with an "Origin" header
    or with a form Content-Type (application/x-www-form-urlencoded, multipart/form-data,
    text/plain) the answer is 403 and nothing changes. control() sends the secret;
    sendControl() sends exactly what it is given.
    - GET  /_control/requests: the last 10,000 requests received, oldest first (older ones
      are dropped; "sequence" keeps increasing). Each record holds "address" (127.0.0.1 or
      127.0.0.2), "method", "target" (raw, with query), "path" (raw), "decodedPath",
      "query", "queryFields", "host", "endpoint" (catalogue, upload, poll, result, image,
      clip or empty), "headers" (object, names in lower case, first value), "headerList"
      ([name, value] pairs as sent, sorted by name), "fields" (form fields: multipart text
      parts or a url-encoded body), "fieldOrder", "parts" (each with "name", "filename",
      "contentType", "size", "isFile", and "value" for text parts, in wire order),
      "bodySize", "body" (small bodies that are not multipart), "fault" (the fault mode
      applied, if any), "answered" (false when recorded, true once the answer has been
      sent whole; stays false when the connection went first) and "sequence".
      Authorization headers read "Bearer <redacted>" unless the service runs with
      --record-secrets, which this class passes unless Options::recordSecrets is false.
      Uploads are recorded as soon as their headers arrive, with "complete" false,
      "bodyRead" (bytes of the parts' contents read so far) and "aborted" false; once the
      body has been read the same record gets its fields and parts and "complete" true.
      A connection that closes before the body is whole leaves "aborted" true (no job,
      nothing stored); a whole body that cannot be used gets "bodyError".
    - POST /_control/reset: forgets the requests and clears the faults (the catalogue,
      files and jobs stay).
    - POST /_control/faults: {"endpoint":E,"mode":M,"count":N,"value":V,"location":L}.
      Endpoints: catalogue, upload, poll, result, image, clip. Modes: none, delay (V ms),
      nonjson (status 200, a body that is not JSON), missing (JSON without "models",
      "id" or "audio_file_path"; assets answer {"error":"not found"}), drop (connection
      closed without an answer), error (status V, a 4xx or 5xx, default 500, with an
      HTML page), truncate (full Content-Length, V bytes or half sent, then closed), slow
      (V bytes, default 4096, per 100 ms), redirect (302, or status V, to L or to the same
      target on 127.0.0.2; only requests arriving on 127.0.0.1 are redirected), hold (the
      request is recorded at once, its normal answer waits for /_control/release or the
      service's end), throttle (upload only: the body is read at V bytes per second),
      announce (a Content-Length of V MiB, default 1, with the real shorter body, then
      closed).
      Count: the next N requests of that endpoint only; negative: until cleared.
    - POST /_control/release: sends every held answer, or with {"endpoint":E} only
      that endpoint's; answers {"released":N}, the number that were waiting.
    - POST /_control/catalogue: the body becomes the catalogue answer, verbatim apart from
      "{base}" -> "http://127.0.0.1:<port>" and "{base2}" -> "http://127.0.0.2:<port>".
      POST /_control/catalogue/restore brings back the demo catalogue.
    - POST /_control/file?path=/images/x.png: the body is served at that path (under
      /images/, /clips/ or /results/).
    - GET/POST /_control/config: {"port","token","jobSeconds","latencyMs","dataFolder"};
      POST sets "jobSeconds", "token" and "latencyMs" (every answer outside /_control/
      waits that long before it is sent; also --latency MS at start).

    Control calls that fail are reported as test failures.
*/
class ScopedDevService
{
public:
    struct Options
    {
        juce::String token { "test-token" };
        double jobSeconds = 0.3;
        juce::StringArray extraArgs;
        bool pointEnvironmentAtIt = true;
        bool recordSecrets = true; // tests check the token sent; false shows the redaction

        /** Set: the service serves https (--tls), with a test CA made in this folder at start. */
        juce::File tlsFolder;
    };

    /** A control answer as it came, for tests of the control routes' own refusals. */
    struct ControlAnswer
    {
        int status = 0; // 0: no answer
        juce::String body;
    };

    explicit ScopedDevService (Options options);
    ScopedDevService(); // default options
    ~ScopedDevService();

    bool isRunning() const;
    int port() const;
    juce::String token() const;
    juce::String baseUrl() const;                                                                          // "http://127.0.0.1:<port>/", https with TLS
    juce::String uploadUrl() const;                                                                        // baseUrl() + "v1/upload-infer/"
    juce::var requests() const;                                                                            // GET /_control/requests, parsed
    void reset();                                                                                          // POST /_control/reset
    void setFault (const juce::String& endpoint, const juce::String& mode, int count = -1, int value = 0); // value: delay ms, error status, bytes per second etc.

    /** The next count requests to the endpoint are answered with status and body (and a
        Retry-After header when retryAfter is not empty) instead of their own answer.
    */
    void setAnswer (const juce::String& endpoint, int status, const juce::String& body, int count = 1,
                    const juce::String& retryAfter = {});
    void setCatalogue (const juce::String& jsonWithBasePlaceholder);
    void putFile (const juce::String& path, const juce::MemoryBlock& bytes);
    void stop(); // kill it (for "unreachable service" tests)

    /** "http://127.0.0.2:<port>/" (https with TLS): the same service on a second loopback address. */
    juce::String secondBaseUrl() const;

    /** With TLS, the certificate of the test CA the service made at start (its ca.pem); none without. */
    juce::File authorityFile() const;

    /** The recorded requests of one endpoint (catalogue, upload, poll, result, image, clip). */
    juce::Array<juce::var> requestsTo (const juce::String& endpoint) const;

    /** A redirect fault with an explicit target, e.g. secondBaseUrl() + "api/db/models". */
    void setRedirect (const juce::String& endpoint, const juce::String& location, int count = -1, int status = 302);

    void clearFaults();
    void restoreCatalogue();
    void setJobSeconds (double seconds);
    void setAcceptedToken (const juce::String& newToken);

    /** Sends the held answers: all of them, or only the endpoint's. Returns how many were waiting. */
    int release (const juce::String& endpoint = {});

    /** Every later answer outside /_control/ waits this long before it is sent. */
    void setLatency (int milliseconds);

    /** Polls the record until a request to the endpoint satisfies the predicate and returns
        that record; a void var (and a test failure) when none does in time.
    */
    juce::var waitForRequest (const juce::String& endpoint, const std::function<bool (const juce::var&)>& predicate,
                              int timeoutMs = 10000) const;

    /** Polls the record until the endpoint has at least `count` requests and returns them
        (fewer, and a test failure, when they do not come in time).
    */
    juce::Array<juce::var> waitForRequests (const juce::String& endpoint, int count, int timeoutMs = 10000) const;

    /** Where the service keeps uploads, results, pictures and clips. */
    juce::File dataFolder() const;

    /** The secret for "X-Larkhelm-Control", read from the service's first line. */
    juce::String controlSecret() const { return secret; }

    /** One control call: the answer's body, or empty text (and a test failure) when it fails. */
    juce::String control (const juce::String& pathAndQuery, const juce::String& postBody = {}, bool isPost = true) const;

    /** One request to the service on 127.0.0.1 with exactly these header lines (each ending
        in CRLF) besides Host, Content-Length and Connection; no test failure of its own.
    */
    ControlAnswer sendControl (const juce::String& method, const juce::String& pathAndQuery, const juce::MemoryBlock& body,
                               const juce::String& headerLines) const;

    /** The header line that carries the control secret, ending in CRLF. */
    juce::String secretHeader() const;

private:
    void start();
    juce::String exchange (const juce::String& method, const juce::String& pathAndQuery, const juce::MemoryBlock& body) const;
    void pointEnvironment();
    void restoreEnvironment();
    juce::String scheme() const;

    Options options;
    juce::File folder;
    pid_t child = -1;
    mutable bool reaped = false;
    int childStdin = -1;
    int childStdout = -1;
    int listeningPort = 0;
    juce::String secret;
    juce::String acceptedToken;
    bool environmentPointed = false;
    std::optional<std::string> previousWebBase, previousUpload;

    JUCE_DECLARE_NON_COPYABLE (ScopedDevService)
};
} // namespace larkhelm::test
