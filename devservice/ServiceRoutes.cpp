#include "DevService.h"

#include "UploadReader.h"

namespace larkhelm::devservice
{
namespace
{
// Set once a handler has recorded its request, so that the logger records only the
// requests that cpp-httplib answered without reaching a handler.
thread_local bool requestRecorded = false;

juce::String fromStd (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

ReceivedRequest receivedWithBody (const httplib::Request& request, const juce::String& address, const juce::String& endpoint)
{
    ReceivedRequest received;
    received.address = address;
    received.endpoint = endpoint;
    received.bodySize = (juce::int64) request.body.size();

    if (! request.is_multipart_form_data() && ! request.body.empty())
    {
        received.fields = parseFormText (request.body);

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
    return path.rfind ("/_control/", 0) == 0;
}

const std::string invalidToken = errorJson ("invalid token");
} // namespace

void DevService::record (const httplib::Request& request, ReceivedRequest received)
{
    requestRecorded = true;
    log.add (request, received);
}

void DevService::installServiceRoutes (httplib::Server& server, const juce::String& address)
{
    server.set_pre_routing_handler ([] (const httplib::Request&, httplib::Response&)
                                    {
                                        requestRecorded = false;
                                        return httplib::Server::HandlerResponse::Unhandled;
                                    });

    server.Get ("/api/db/models", [this, address] (const auto& request, auto& response) { handleCatalogue (request, response, address); });

    server.Post ("/v1/upload-infer/",
                 [this, address] (const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader)
                 { handleUpload (request, response, &reader, address); });
    server.Post ("/v1/upload-infer/", [this, address] (const auto& request, auto& response) { handleUpload (request, response, nullptr, address); });

    server.Post (R"(/api/infer/([^/]*))", [this, address] (const auto& request, auto& response) { handlePoll (request, response, address); });
    server.Get (R"(/(images|clips|results)/.*)", [this, address] (const auto& request, auto& response) { handleAsset (request, response, address); });
}

void DevService::installRecordingFallback (httplib::Server& server, const juce::String& address)
{
    const auto unknown = [this, address] (const httplib::Request& request, httplib::Response& response)
    { handleUnknown (request, response, address); };

    server.Get (".*", unknown);
    server.Post (".*", unknown);
    server.Put (".*", unknown);
    server.Patch (".*", unknown);
    server.Delete (".*", unknown);
    server.Options (".*", unknown);

    server.set_logger ([this, address] (const httplib::Request& request, const httplib::Response&)
                       {
                           if (! requestRecorded && ! isControlPath (pathOfTarget (request.target)))
                               log.add (request, receivedWithBody (request, address, {}));

                           requestRecorded = false;
                       });
}

void DevService::handleUnknown (const httplib::Request& request, httplib::Response& response, const juce::String& address)
{
    if (isControlPath (request.path))
    {
        requestRecorded = true;
        response.status = 404;
        response.set_content (errorJson ("no such control endpoint"), "application/json");
        return;
    }

    record (request, receivedWithBody (request, address, {}));
    response.status = 404;
    response.set_content (errorJson ("not found"), "application/json");
}

void DevService::handleCatalogue (const httplib::Request& request, httplib::Response& response, const juce::String& address)
{
    const auto fault = takeFault ("catalogue", address);
    auto received = receivedWithBody (request, address, "catalogue");
    received.fault = faultName (fault);
    record (request, received);

    if (! replacesAnswer (fault) && ! hasValidBearer (request))
        return send (request, response, jsonPayload (invalidToken, 401), fault, {});

    send (request, response, jsonPayload (catalogue->answer()), fault, R"({"status":"ok"})");
}

void DevService::handleUpload (const httplib::Request& request, httplib::Response& response, const httplib::ContentReader* reader,
                               const juce::String& address)
{
    UploadBody body;

    if (reader != nullptr)
        body = readUpload (request, response, *reader, files.uploads());
    else
        body.error = "expected a multipart/form-data body";

    const auto fault = takeFault ("upload", address);
    ReceivedRequest received;
    received.address = address;
    received.endpoint = "upload";
    received.fields = body.fields;
    received.parts = body.parts;
    received.bodySize = body.bodySize;
    received.fault = faultName (fault);
    record (request, received);

    const auto missing = std::string (R"({"status":"queued"})");
    const auto refuse = [&] (const std::string& json, int status)
    {
        body.storedFile.deleteFile();
        send (request, response, jsonPayload (json, status), fault, missing);
    };

    if (replacesAnswer (fault))
        return refuse ({}, 200);

    if (! hasValidBearer (request))
        return refuse (invalidToken, 401);

    if (body.error.isNotEmpty())
        return refuse (errorJson (body.error), body.errorStatus);

    if (body.storedFile == juce::File())
        return refuse (errorJson ("missing the file part \"upload\""), 400);

    const auto id = jobs.reserveId();
    const auto name = safeFileName (body.uploadFileName, "upload");
    const auto uploadFile = files.uploads().getChildFile (juce::String (id)).getChildFile (name);
    uploadFile.getParentDirectory().createDirectory();

    if (! body.storedFile.moveFileTo (uploadFile))
        return refuse (errorJson ("the upload could not be stored"), 500);

    auto resultName = juce::File::createFileWithoutCheckingPath ("/" + name).getFileNameWithoutExtension();

    if (resultName.trim().isEmpty())
        resultName = "result";

    resultName << ".wav";

    ConversionSettings settings;
    settings.input = uploadFile;
    settings.output = files.results().getChildFile (juce::String (id)).getChildFile (resultName);
    settings.transpose = valueOf (body.fields, "transpose").getIntValue();
    settings.autoTranspose = valueOf (body.fields, "auto_transpose") == "true";
    settings.artist = artistForUpload (valueOf (body.fields, "artistName"), valueOf (body.fields, "modelIdGPU"),
                                       valueOf (body.fields, "modelId"));

    double minimumSeconds = 0.0;
    {
        const std::scoped_lock guard (settingsLock);
        minimumSeconds = jobSeconds;
    }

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
        case JobQueue::State::failed:
            a->setProperty ("status", "failed");
            a->setProperty ("error", status.error);
            break;
        case JobQueue::State::done:
            a->setProperty ("status", "done");
            a->setProperty ("audio_file_path", status.resultUrl);
            a->setProperty ("transpose_applied", status.stepsApplied);

            if (status.measuredPitchHz > 0.0)
                a->setProperty ("measured_pitch_hz", status.measuredPitchHz);
            break;
    }

    send (request, response, jsonPayload (toJsonText (answer), httpStatus), fault, missing);
}

void DevService::handleAsset (const httplib::Request& request, httplib::Response& response, const juce::String& address)
{
    const auto path = pathOfTarget (request.target);
    const auto folder = fromStd (path).substring (1).upToFirstOccurrenceOf ("/", false, false);
    const auto endpoint = folder == "images" ? "image" : folder == "clips" ? "clip" : "result";

    const auto fault = takeFault (endpoint, address);
    auto received = receivedWithBody (request, address, endpoint);
    received.fault = faultName (fault);
    record (request, received);

    const auto notFound = errorJson ("not found");
    const auto file = files.resolve (percentDecode (path, false));

    if (! file.has_value() || ! file->existsAsFile())
        return send (request, response, jsonPayload (notFound, 404), fault, notFound);

    Payload payload;
    payload.file = *file;
    payload.contentType = contentTypeFor (*file).toStdString();
    send (request, response, payload, fault, notFound);
}
} // namespace larkhelm::devservice
