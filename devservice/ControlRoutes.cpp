/*
 * Serves the /_control/ endpoints, through which a client inspects and changes the running
 * service: request log, faults, held answers, catalogue, files and settings. Each route sits
 * behind guarded(), which asks refusalOf() and answers 403 before the route's handler runs. POST
 * routes go through controlPost(), which reads the body and passes on a copy of the request that
 * carries it. The settings are read and written under settingsLock.
 */
#include "DevService.h"

namespace larkhelm::devservice
{
namespace
{
void answerJson (httplib::Response& response, const juce::var& value, int status = 200)
{
    response.status = status;
    response.set_content (toJsonText (value), "application/json");
}

void answerOk (httplib::Response& response)
{
    auto ok = newObject();
    ok.getDynamicObject()->setProperty ("ok", true);
    answerJson (response, ok);
}

void answerError (httplib::Response& response, const juce::String& message)
{
    response.status = 400;
    response.set_content (errorJson (message), "application/json");
}

void answerUnknown (httplib::Response& response)
{
    response.status = 404;
    response.set_content (errorJson ("no such control endpoint"), "application/json");
}

juce::var parseBody (const httplib::Request& request)
{
    // Text that does not parse gives a void var, not an exception, so callers test the result.
    return juce::JSON::parse (juce::String::fromUTF8 (request.body.data(), (int) request.body.size()));
}

// Compares without stopping at the first difference, so that timing tells nothing.
bool sameSecret (const std::string& given, const juce::String& expected)
{
    const auto wanted = expected.toStdString();
    // The lengths go in first because the loop covers only the expected length: "abc" against "ab"
    // starts at 3 ^ 2 = 1, and |= never clears a bit again.
    auto difference = given.size() ^ wanted.size();

    for (size_t i = 0; i < wanted.size(); ++i)
        difference |= (size_t) (unsigned char) (i < given.size() ? given[i] : 0) ^ (size_t) (unsigned char) wanted[i];

    return difference == 0;
}

// The types a web page may send anywhere without asking first (a "simple" request).
bool isFormContentType (const std::string& contentType)
{
    // Parameters and case are dropped first, so "Text/Plain; charset=utf-8" counts as
    // "text/plain".
    const auto type = juce::String (contentType).upToFirstOccurrenceOf (";", false, false).trim().toLowerCase();
    return type == "application/x-www-form-urlencoded" || type == "multipart/form-data" || type == "text/plain";
}
} // namespace

juce::String DevService::refusalOf (const httplib::Request& request) const
{
    if (! request.has_header ("X-Larkhelm-Control") || ! sameSecret (request.get_header_value ("X-Larkhelm-Control"), secret))
        return "control requests need the header X-Larkhelm-Control with the secret printed at start";

    // A page in a browser on this machine could reach the service; browsers always name
    // the page's origin, and may send form types across sites without a pre-flight.
    if (request.has_header ("Origin"))
        return "control requests from a browser are refused";

    // A request without a Content-Type gives an empty string here, which passes.
    if (isFormContentType (request.get_header_value ("Content-Type")))
        return "control requests with a form content type are refused";

    return {};
}

void DevService::controlPost (httplib::Server& server, const std::string& pattern, httplib::Server::Handler handler)
{
    // Every POST carries content for cpp-httplib, which would take a multipart body apart
    // (and refuse a broken one with 400) before any handler ran: read it here instead, so
    // that the checks come first and a refusal is always 403.
    server.Post (pattern, [this, handler = guarded (std::move (handler))] (const httplib::Request& request, httplib::Response& response,
                                                                           const httplib::ContentReader& reader) {
        std::string body;

        // cpp-httplib hands out multipart content through a pair of callbacks. Both discard what
        // they get and return true to keep reading; the body stays empty, since refusalOf() turns
        // this content type away.
        if (request.is_multipart_form_data())
            reader ([] (const httplib::MultipartFormData&) { return true; }, [] (const char*, size_t) { return true; });
        else
            reader ([&body] (const char* data, size_t length) {
                body.append (data, length);
                return true;
            });

        // The request is const, so the body travels in a copy. Its headers are unchanged, and the
        // captured handler is already the guarded one, so the checks run on this copy.
        auto withBody = request;
        withBody.body = std::move (body);
        handler (withBody, response);
    });
}

httplib::Server::Handler DevService::guarded (httplib::Server::Handler handler)
{
    return [this, handler = std::move (handler)] (const httplib::Request& request, httplib::Response& response) {
        if (const auto refusal = refusalOf (request); refusal.isNotEmpty())
        {
            response.status = 403;
            response.set_content (errorJson (refusal), "application/json");
            return;
        }

        handler (request, response);
    };
}

void DevService::installControlRoutes (httplib::Server& server)
{
    server.Get ("/_control/requests", guarded ([this] (const auto&, auto& response) {
                    response.status = 200;
                    response.set_content (log.toJsonText(), "application/json");
                }));

    controlPost (server, "/_control/release", [this] (const auto& request, auto& response) {
        const auto body = parseBody (request);

        // An empty body is allowed and parses to nothing; an array or broken JSON is an error.
        if (! request.body.empty() && body.getDynamicObject() == nullptr)
            return answerError (response, "expected a JSON object such as {\"endpoint\":\"upload\"}, or no body");

        // Without a body or an "endpoint" member this is empty, which skips the name check and
        // makes release() cover every endpoint.
        const auto endpoint = body["endpoint"].toString();

        if (endpoint.isNotEmpty() && ! faultEndpoints().contains (endpoint))
            return answerError (response, "unknown endpoint \"" + endpoint + "\"");

        auto answer = newObject();
        answer.getDynamicObject()->setProperty ("released", holds.release (endpoint));
        answerJson (response, answer);
    });

    controlPost (server, "/_control/reset", [this] (const auto&, auto& response) {
        // Held answers, the catalogue, files and settings are left alone; they have routes of
        // their own.
        log.clear();
        faults.clear();
        answerOk (response);
    });

    server.Get ("/_control/faults", guarded ([this] (const auto&, auto& response) { answerJson (response, faults.describe()); }));

    controlPost (server, "/_control/faults", [this] (const auto& request, auto& response) {
        const auto body = parseBody (request);
        // The table sees only a body that parsed. An empty error text means success, and the
        // client then gets the resulting table back.
        const auto error = body.isVoid() ? juce::String ("the body is not JSON") : faults.apply (body);

        if (error.isNotEmpty())
            return answerError (response, error);

        answerJson (response, faults.describe());
    });

    controlPost (server, "/_control/catalogue", [this] (const auto& request, auto& response) {
        // The text is stored without a JSON check, so a test can have the service send a malformed
        // catalogue. Placeholders are filled in later, at each answer.
        catalogue->replace (juce::String::fromUTF8 (request.body.data(), (int) request.body.size()));
        answerOk (response);
    });

    controlPost (server, "/_control/catalogue/restore", [this] (const auto&, auto& response) {
        catalogue->restoreDemo();
        answerOk (response);
    });

    controlPost (server, "/_control/file", [this] (const auto& request, auto& response) {
        // The path comes from the query string because the whole body is the file's content.
        const auto path = valueOf (parseFormText (queryOfTarget (request.target)), "path");

        if (! files.put (path, juce::MemoryBlock (request.body.data(), request.body.size())))
            return answerError (response, "cannot write a file at \"" + path + "\"; paths lie under /images/, /clips/ or /results/");

        answerOk (response);
    });

    // Takes settingsLock itself, so a caller must not hold it. The routes capture this lambda by
    // copy, since the local is gone once the routes are installed.
    const auto describeConfig = [this] (httplib::Response& response) {
        auto config = newObject();
        auto* c = config.getDynamicObject();
        const std::scoped_lock guard (settingsLock);
        c->setProperty ("port", boundPort);
        c->setProperty ("token", acceptedToken);
        c->setProperty ("jobSeconds", jobSeconds);
        c->setProperty ("latencyMs", latencyMs);
        c->setProperty ("dataFolder", files.root().getFullPathName());
        answerJson (response, config);
    };

    server.Get ("/_control/config", guarded ([describeConfig] (const auto&, auto& response) { describeConfig (response); }));

    controlPost (server, "/_control/config", [this, describeConfig] (const auto& request, auto& response) {
        const auto body = parseBody (request);

        if (body.getDynamicObject() == nullptr)
            return answerError (response, "expected a JSON object");

        {
            // The inner block releases the lock before describeConfig() takes it again; holding it
            // across that call would deadlock. All three changes are made under one lock, and a
            // member left out keeps its value.
            const std::scoped_lock guard (settingsLock);

            if (body.hasProperty ("jobSeconds"))
                jobSeconds = juce::jmax (0.0, (double) body["jobSeconds"]);

            // Held between 0 and ten minutes: -5 becomes 0 and 900000 becomes 600000.
            if (body.hasProperty ("latencyMs"))
                latencyMs = juce::jlimit (0, 600000, (int) body["latencyMs"]);

            if (body.hasProperty ("token"))
                acceptedToken = body["token"].toString();
        }

        describeConfig (response);
    });

    // cpp-httplib uses the first pattern that matches, and these match the known paths too, so
    // they must stay after the routes above. They are guarded as well: an unknown path without the
    // secret gets 403, not 404.
    server.Get (R"(/_control/.*)", guarded ([] (const auto&, auto& response) { answerUnknown (response); }));
    controlPost (server, R"(/_control/.*)", [] (const auto&, auto& response) { answerUnknown (response); });
}
} // namespace larkhelm::devservice
