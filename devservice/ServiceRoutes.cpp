/*
 * Answers the service's HTTP requests and keeps a record of each one outside the control paths. A
 * handler takes the fault that is due, records the request, builds its normal answer and passes
 * both to send, which applies hold, latency and fault in that order. The server's logger then
 * marks the record as answered. Handler and logger share a thread-local that names the current
 * record, so it has to be reset between requests. The service routes must be installed before the
 * catch-all routes, as the first match wins.
 */
#include "DevService.h"

#include "UploadReader.h"

#include <cmath>

namespace larkhelm::devservice
{
namespace
{
// The request that this connection thread is serving. `sequence` is set once a handler
// has recorded it, so that the logger (which runs after the answer has been written) can
// mark that record answered, and records by itself only the requests that cpp-httplib
// answered without reaching a handler.
struct CurrentRequest
{
    int sequence = 0;
    bool answerLost = false; // the connection was dropped on purpose
};

// One connection thread serves many requests in turn, so this outlives a request. It is reset
// before routing and again after logging; otherwise a request could mark its predecessor's record.
thread_local CurrentRequest current;

juce::String fromStd (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// Describes a request whose body has already been read into memory. Uploads do not use it, as
// their body arrives through a reader. The body is parsed as form text whatever its Content-Type
// says.
ReceivedRequest receivedWithBody (const httplib::Request& request, const juce::String& address, const juce::String& endpoint)
{
    ReceivedRequest received;
    received.address = address;
    received.endpoint = endpoint;
    received.bodySize = (juce::int64) request.body.size();

    if (! request.is_multipart_form_data() && ! request.body.empty())
    {
        received.fields = parseFormText (request.body);

        // Bodies up to and including 65536 bytes are kept as text. A larger one is recorded by its
        // size and parsed fields only, which limits what the log holds.
        if (request.body.size() <= 65536)
            received.body = fromStd (request.body);
    }

    return received;
}

juce::String faultName (const std::optional<Fault>& fault)
{
    return fault.has_value() ? nameOfFaultMode (fault->mode) : juce::String();
}

bool isControlPath (const std::string& path)
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // "/_control" without the final slash does not count.
    return path.rfind ("/_control/", 0) == 0;
}

const std::string invalidToken = errorJson ("invalid token");
} // namespace

int DevService::record (const httplib::Request& request, ReceivedRequest received)
{
    current.sequence = log.add (request, received);
    return current.sequence;
}

// Called by the logger once the answer has been written. A sequence of 0 means that no handler
// recorded the request: control requests are then skipped, and others are added now, so that
// requests refused before routing also appear.
void DevService::noteAnswerSent (const httplib::Request& request, const httplib::Response& response, const juce::String& address)
{
    if (current.sequence <= 0)
    {
        if (! isControlPath (pathOfTarget (request.target)))
            current.sequence = log.add (request, receivedWithBody (request, address, {}));
        else
            return;
    }

    // A streamed body that stopped short (truncate, slow cut by a closed connection) was not sent whole.
    const auto streamFailed = response.content_provider_ != nullptr && ! response.content_provider_success_;
    // "answered" is true only if the connection was not dropped on purpose and a streamed body, if
    // there was one, ran to its end.
    log.update (current.sequence, { { "answered", ! current.answerLost && ! streamFailed } });
}

void DevService::send (const httplib::Request& request, httplib::Response& response, Payload payload,
                       const std::optional<Fault>& fault, const std::string& missingBody)
{
    // The hold comes before the latency, so a released answer still waits the latency before it
    // goes out. The ticket comes with the fault taken for this request.
    if (fault.has_value() && fault->mode == FaultMode::hold)
        holds.wait (fault->endpoint, fault->holdTicket);

    waitLatency();
    deliver (request, response, std::move (payload), fault, missingBody, secondBaseUrl().toStdString(), stopSignal);

    // The logger runs even for a dropped connection, so the loss has to be noted here for the
    // record to stay unanswered.
    if (fault.has_value() && fault->mode == FaultMode::drop)
        current.answerLost = true;
}

// The address is captured by the handlers, so the same routes can be installed on a server for
// each local address and still record where a request arrived.
void DevService::installServiceRoutes (httplib::Server& server, const juce::String& address)
{
    server.set_pre_routing_handler ([] (const httplib::Request&, httplib::Response&) {
        current = {};
        // Unhandled lets normal routing continue; this hook only resets the thread's state.
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Get ("/api/db/models", [this, address] (const auto& request, auto& response) { handleCatalogue (request, response, address); });

    // The upload path has two handlers: one gets a reader and streams the body, the other passes
    // nullptr, which handleUpload turns into an error about the expected multipart body.
    server.Post ("/v1/upload-infer/",
                 [this, address] (const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader) { handleUpload (request, response, &reader, address); });
    server.Post ("/v1/upload-infer/", [this, address] (const auto& request, auto& response) { handleUpload (request, response, nullptr, address); });

    // The group captures one path segment, which handlePoll reads as matches[1]. It may be empty,
    // so "/api/infer/" also arrives there.
    server.Post (R"(/api/infer/([^/]*))", [this, address] (const auto& request, auto& response) { handlePoll (request, response, address); });
    server.Get (R"(/(images|clips|results)/.*)", [this, address] (const auto& request, auto& response) { handleAsset (request, response, address); });
}

// Call this after every other route has been installed. cpp-httplib tries handlers in the order
// they were added, so these patterns would otherwise take requests meant for the real endpoints.
void DevService::installRecordingFallback (httplib::Server& server, const juce::String& address)
{
    const auto unknown = [this, address] (const httplib::Request& request, httplib::Response& response) { handleUnknown (request, response, address); };

    server.Get (".*", unknown);
    server.Post (".*", unknown);
    server.Put (".*", unknown);
    server.Patch (".*", unknown);
    server.Delete (".*", unknown);
    server.Options (".*", unknown);

    server.set_logger ([this, address] (const httplib::Request& request, const httplib::Response& response) {
        noteAnswerSent (request, response, address);
        // A later request on this thread may fail before the pre-routing hook runs, and must not
        // find this request's number.
        current = {};
    });
}

void DevService::handleUnknown (const httplib::Request& request, httplib::Response& response, const juce::String& address)
{
    if (isControlPath (request.path))
    {
        // The refusal comes before the 404, so a caller without the control header gets the same
        // answer whether or not the endpoint exists. Neither answer is recorded or delayed.
        if (const auto refusal = refusalOf (request); refusal.isNotEmpty())
        {
            response.status = 403;
            response.set_content (errorJson (refusal), "application/json");
            return;
        }

        response.status = 404;
        response.set_content (errorJson ("no such control endpoint"), "application/json");
        return;
    }

    record (request, receivedWithBody (request, address, {}));
    // No fault applies to an unknown path, so this answer bypasses send and has to wait the
    // latency itself.
    waitLatency();
    response.status = 404;
    response.set_content (errorJson ("not found"), "application/json");
}

void DevService::handleCatalogue (const httplib::Request& request, httplib::Response& response, const juce::String& address)
{
    const auto fault = takeFault ("catalogue", address);
    auto received = receivedWithBody (request, address, "catalogue");
    received.fault = faultName (fault);
    record (request, received);

    // A fault that replaces the answer is applied before the token is checked, so a test gets it
    // even with a wrong token. Other faults act on the 401 as they would on a normal answer.
    if (! replacesAnswer (fault) && ! hasValidBearer (request))
        return send (request, response, jsonPayload (invalidToken, 401), fault, {});

    send (request, response, jsonPayload (catalogue->answer()), fault, R"({"status":"ok"})");
}

// Runs in stages: record the headers, read the body while updating that record, settle how the
// reading ended, then either refuse or store the file and queue a job. Every way out goes through
// send, so faults and latency apply to refusals too.
void DevService::handleUpload (const httplib::Request& request, httplib::Response& response, const httplib::ContentReader* reader,
                               const juce::String& address)
{
    // Recorded as soon as the headers are in, then filled in as the body arrives, so that a
    // test can see an upload that has started but is not yet whole.
    const auto fault = takeFault ("upload", address);
    ReceivedRequest received;
    received.address = address;
    received.endpoint = "upload";
    received.fault = faultName (fault);

    // The announced length stands in until the body has been read and its own size replaces it.
    // Without the header the size stays at -1.
    if (request.has_header ("Content-Length"))
        received.bodySize = fromStd (request.get_header_value ("Content-Length")).getLargeIntValue();

    const auto sequence = record (request, received);
    log.update (sequence, { { "complete", false }, { "bodyRead", 0 }, { "aborted", false } });

    UploadBody body;

    if (reader != nullptr)
    {
        const auto rate = fault.has_value() && fault->mode == FaultMode::throttle ? fault->value : 0;
        const auto started = juce::Time::getMillisecondCounterHiRes();

        // Sleeping here keeps the bytes in the socket, so TCP slows the client down to the rate.
        const auto paced = [this, rate, started] (juce::int64 bytesRead) {
            // The time at which this many bytes may have arrived. At 1000 bytes per second, 5000
            // bytes are due 5000 ms after the start; if that has passed already, the loop does not
            // sleep.
            const auto due = started + (double) bytesRead * 1000.0 / (double) rate;

            // Sleeps in slices of 1 to 20 ms and checks the clock again after each. When the stop
            // signal cuts a sleep short, false goes back to the upload reader, so a slow upload
            // does not hold up shutdown.
            for (auto now = juce::Time::getMillisecondCounterHiRes(); now < due; now = juce::Time::getMillisecondCounterHiRes())
                if (! stopSignal.sleep (juce::jlimit (1, 20, (int) std::ceil (due - now))))
                    return false;

            return true;
        };

        body = readUpload (request, response, *reader, files.uploads(),
                           [&] (juce::int64 bytesRead) {
                               log.update (sequence, { { "bodyRead", bytesRead } });
                               // The test for a rate of 0 comes first, which keeps unthrottled
                               // uploads away from the division in paced.
                               return rate <= 0 || paced (bytesRead);
                           });
    }
    else
    {
        body.error = "expected a multipart/form-data body";
        // Counts as read whole, so that the record shows a body error and not an aborted upload.
        body.readWhole = true;
    }

    received.fields = body.fields;
    received.parts = body.parts;
    received.bodySize = body.bodySize;
    log.describeBody (sequence, received);

    // A body that was not read whole counts as aborted only if the service is stopping or the
    // client has gone. Otherwise the client is still there to receive the error, which is then
    // recorded as "bodyError".
    const auto aborted = ! body.readWhole && (stopSignal.stopping() || peerHasClosed (request));
    juce::NamedValueSet outcome { { "complete", body.readWhole }, { "aborted", aborted } };

    if (body.error.isNotEmpty() && ! aborted)
        outcome.set ("bodyError", body.error);

    log.update (sequence, outcome);

    // The refusal below goes nowhere; the record must not call it answered.
    if (aborted)
        current.answerLost = true;

    const auto missing = std::string (R"({"status":"queued"})");
    // Deletes the temporary upload before answering, so a refused request leaves no file behind.
    // It must not be used once the file has been moved to its job folder.
    const auto refuse = [&] (const std::string& json, int status) {
        body.storedFile.deleteFile();
        send (request, response, jsonPayload (json, status), fault, missing);
    };

    // The order of these checks decides which answer wins: a replacing fault, then the token, then
    // an unreadable body, then an absent file part. A bad token together with a bad body therefore
    // gives 401.
    if (replacesAnswer (fault))
        return refuse ({}, 200);

    if (! hasValidBearer (request))
        return refuse (invalidToken, 401);

    if (body.error.isNotEmpty())
        return refuse (errorJson (body.error), body.errorStatus);

    if (body.storedFile == juce::File())
        return refuse (errorJson ("missing the file part \"upload\""), 400);

    // The id is reserved first because it names the folders for the upload and the result. The job
    // is added only after the move has succeeded, so a worker cannot see it before its input
    // exists; a failed move just leaves the id unused.
    const auto id = jobs.reserveId();
    const auto name = safeFileName (body.uploadFileName, "upload");
    const auto uploadFile = files.uploads().getChildFile (juce::String (id)).getChildFile (name);
    uploadFile.getParentDirectory().createDirectory();

    if (! body.storedFile.moveFileTo (uploadFile))
        return refuse (errorJson ("the upload could not be stored"), 500);

    // The File serves only to split the name, and nothing is opened. "take.1.mp3" gives "take.1",
    // which becomes "take.1.wav".
    auto resultName = juce::File::createFileWithoutCheckingPath ("/" + name).getFileNameWithoutExtension();

    if (resultName.trim().isEmpty())
        resultName = "result";

    resultName << ".wav";

    ConversionSettings settings;
    settings.input = uploadFile;
    settings.output = files.results().getChildFile (juce::String (id)).getChildFile (resultName);
    // Text that does not start with a number reads as 0, so the upload is then converted without a
    // requested shift.
    settings.transpose = valueOf (body.fields, "transpose").getIntValue();
    // Only the exact text "true" switches this on; "True" and "1" do not.
    settings.autoTranspose = valueOf (body.fields, "auto_transpose") == "true";
    settings.artist = artistForUpload (valueOf (body.fields, "artistName"), valueOf (body.fields, "modelIdGPU"),
                                       valueOf (body.fields, "modelId"));

    double minimumSeconds = 0.0;
    {
        // The job time can be changed while the service runs, so it is copied under the lock,
        // which is released before the queue is called.
        const std::scoped_lock guard (settingsLock);
        minimumSeconds = jobSeconds;
    }

    // The URL repeats the folder layout of settings.output, results/<id>/<name>, and the two must
    // change together or the finished file cannot be fetched. The returned hash is what the client
    // sends back when it polls.
    const auto hash = jobs.add (id, settings, baseUrl() + "/results/" + juce::String (id) + "/" + resultName, minimumSeconds);

    auto answer = newObject();
    answer.getDynamicObject()->setProperty ("id", id);
    answer.getDynamicObject()->setProperty ("infer_hash", hash);
    send (request, response, jsonPayload (toJsonText (answer)), fault, missing);
}

void DevService::handlePoll (const httplib::Request& request, httplib::Response& response, const juce::String& address)
{
    const auto fault = takeFault ("poll", address);
    auto received = receivedWithBody (request, address, "poll");
    received.fault = faultName (fault);
    record (request, received);

    const auto missing = std::string (R"({"status":"running"})");

    if (replacesAnswer (fault))
        return send (request, response, {}, fault, missing);

    if (! hasValidBearer (request))
        return send (request, response, jsonPayload (invalidToken, 401), fault, missing);

    const auto idText = fromStd (request.matches[1].str());
    const auto digits = idText.startsWithChar ('-') ? idText.substring (1) : idText;
    // At most nine digits keeps the number within an int. Text such as "12a" or an empty id gets a
    // default Status without the queue being asked; a leading minus is let through to the lookup.
    const auto knownForm = digits.isNotEmpty() && digits.length() <= 9 && digits.containsOnly ("0123456789");
    const auto status = knownForm ? jobs.status (idText.getIntValue(), valueOf (received.fields, "infer_hash"))
                                  : JobQueue::Status {};

    auto answer = newObject();
    auto* a = answer.getDynamicObject();
    auto httpStatus = 200;

    switch (status.state)
    {
        case JobQueue::State::unknown:
            a->setProperty ("error", "unknown job");
            httpStatus = 404;
            break;
        case JobQueue::State::wrongHash:
            a->setProperty ("error", "wrong infer_hash");
            httpStatus = 403;
            break;
        case JobQueue::State::running:
            a->setProperty ("status", "running");
            break;
        // A failed job is still a successful poll, so the HTTP status stays 200 and the failure is
        // told in the JSON.
        case JobQueue::State::failed:
            a->setProperty ("status", "failed");
            a->setProperty ("error", status.error);
            break;
        case JobQueue::State::done:
            a->setProperty ("status", "done");
            a->setProperty ("audio_file_path", status.resultUrl);
            a->setProperty ("transpose_applied", status.stepsApplied);

            // Left out when there is no positive pitch, so that a client does not read 0 as a
            // measurement.
            if (status.measuredPitchHz > 0.0)
                a->setProperty ("measured_pitch_hz", status.measuredPitchHz);
            break;
    }

    send (request, response, jsonPayload (toJsonText (answer), httpStatus), fault, missing);
}

// Serves pictures, clips and results without checking a token. The first path segment picks the
// endpoint whose faults apply: "/images/a.png" gives "images" and so "image".
void DevService::handleAsset (const httplib::Request& request, httplib::Response& response, const juce::String& address)
{
    const auto path = pathOfTarget (request.target);
    const auto folder = fromStd (path).substring (1).upToFirstOccurrenceOf ("/", false, false);
    const auto endpoint = folder == "images" ? "image" : folder == "clips" ? "clip"
                                                                           : "result";

    const auto fault = takeFault (endpoint, address);
    auto received = receivedWithBody (request, address, endpoint);
    received.fault = faultName (fault);
    record (request, received);

    const auto notFound = errorJson ("not found");
    const auto file = files.resolve (percentDecode (path, false));

    // A path that does not resolve and one that names a folder or no file get the same 404. The
    // fault still goes along, so it can act on this answer too.
    if (! file.has_value() || ! file->existsAsFile())
        return send (request, response, jsonPayload (notFound, 404), fault, notFound);

    Payload payload;
    payload.file = *file;
    payload.contentType = contentTypeFor (*file).toStdString();
    send (request, response, payload, fault, notFound);
}
} // namespace larkhelm::devservice
