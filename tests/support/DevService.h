#pragma once

#include <juce_core/juce_core.h>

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

    Control endpoints, used by the members below:
    - GET  /_control/requests: every request received, oldest first. Each record holds
      "address" (127.0.0.1 or 127.0.0.2), "method", "target" (raw, with query), "path"
      (raw), "decodedPath", "query", "queryFields", "host", "endpoint" (catalogue, upload,
      poll, result, image, clip or empty), "headers" (object, names in lower case, first
      value), "headerList" ([name, value] pairs as sent, sorted by name), "fields" (form
      fields: multipart text parts or a url-encoded body), "fieldOrder", "parts" (each
      with "name", "filename", "contentType", "size", "isFile", and "value" for text
      parts, in wire order), "bodySize", "body" (small bodies that are not multipart),
      "fault" (the fault mode applied, if any) and "sequence".
    - POST /_control/reset: forgets the requests and clears the faults (the catalogue,
      files and jobs stay).
    - POST /_control/faults: {"endpoint":E,"mode":M,"count":N,"value":V,"location":L}.
      Endpoints: catalogue, upload, poll, result, image, clip. Modes: none, delay (V ms),
      nonjson (status 200, a body that is not JSON), missing (JSON without "models",
      "id" or "audio_file_path"; assets answer {"error":"not found"}), drop (connection
      closed without an answer), error (500 with an HTML page), truncate (full
      Content-Length, V bytes or half sent, then closed), slow (V bytes, default 4096,
      per 100 ms), redirect (302, or status V, to L or to the same target on 127.0.0.2;
      only requests arriving on 127.0.0.1 are redirected). Count: the next N requests
      of that endpoint only; negative: until cleared.
    - POST /_control/catalogue: the body becomes the catalogue answer, verbatim apart from
      "{base}" -> "http://127.0.0.1:<port>" and "{base2}" -> "http://127.0.0.2:<port>".
      POST /_control/catalogue/restore brings back the demo catalogue.
    - POST /_control/file?path=/images/x.png: the body is served at that path (under
      /images/, /clips/ or /results/).
    - GET/POST /_control/config: {"port","token","jobSeconds","dataFolder"}; POST sets
      "jobSeconds" and "token".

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
    };

    explicit ScopedDevService (Options options);
    ScopedDevService(); // default options
    ~ScopedDevService();

    bool isRunning() const;
    int port() const;
    juce::String token() const;
    juce::String baseUrl() const;   // "http://127.0.0.1:<port>/"
    juce::String uploadUrl() const; // baseUrl() + "v1/upload-infer/"
    juce::var requests() const;     // GET /_control/requests, parsed
    void reset();                   // POST /_control/reset
    void setFault (const juce::String& endpoint, const juce::String& mode, int count = -1, int value = 0); // value: delay ms / bytes etc.
    void setCatalogue (const juce::String& jsonWithBasePlaceholder);
    void putFile (const juce::String& path, const juce::MemoryBlock& bytes);
    void stop(); // kill it (for "unreachable service" tests)

    /** "http://127.0.0.2:<port>/": the same service on a second loopback address. */
    juce::String secondBaseUrl() const;

    /** The recorded requests of one endpoint (catalogue, upload, poll, result, image, clip). */
    juce::Array<juce::var> requestsTo (const juce::String& endpoint) const;

    /** A redirect fault with an explicit target, e.g. secondBaseUrl() + "api/db/models". */
    void setRedirect (const juce::String& endpoint, const juce::String& location, int count = -1, int status = 302);

    void clearFaults();
    void restoreCatalogue();
    void setJobSeconds (double seconds);
    void setAcceptedToken (const juce::String& newToken);

    /** Where the service keeps uploads, results, pictures and clips. */
    juce::File dataFolder() const;

    /** One control call: the answer's body, or empty text (and a test failure) when it fails. */
    juce::String control (const juce::String& pathAndQuery, const juce::String& postBody = {}, bool isPost = true) const;

private:
    void start();
    juce::String exchange (const juce::String& method, const juce::String& pathAndQuery, const juce::MemoryBlock& body) const;
    void pointEnvironment();
    void restoreEnvironment();

    Options options;
    juce::File folder;
    pid_t child = -1;
    mutable bool reaped = false;
    int childStdin = -1;
    int childStdout = -1;
    int listeningPort = 0;
    juce::String acceptedToken;
    bool environmentPointed = false;
    std::optional<std::string> previousWebBase, previousUpload;

    JUCE_DECLARE_NON_COPYABLE (ScopedDevService)
};
} // namespace larkhelm::test
