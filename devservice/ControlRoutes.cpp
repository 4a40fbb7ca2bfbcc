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

juce::var parseBody (const httplib::Request& request)
{
    return juce::JSON::parse (juce::String::fromUTF8 (request.body.data(), (int) request.body.size()));
}
} // namespace

void DevService::installControlRoutes (httplib::Server& server)
{
    server.Get ("/_control/requests", [this] (const auto&, auto& response) { answerJson (response, log.toJson()); });

    server.Post ("/_control/reset", [this] (const auto&, auto& response)
                 {
                     log.clear();
                     faults.clear();
                     answerOk (response);
                 });

    server.Get ("/_control/faults", [this] (const auto&, auto& response) { answerJson (response, faults.describe()); });

    server.Post ("/_control/faults", [this] (const auto& request, auto& response)
                 {
                     const auto body = parseBody (request);
                     const auto error = body.isVoid() ? juce::String ("the body is not JSON") : faults.apply (body);

                     if (error.isNotEmpty())
                         return answerError (response, error);

                     answerJson (response, faults.describe());
                 });

    server.Post ("/_control/catalogue", [this] (const auto& request, auto& response)
                 {
                     catalogue->replace (juce::String::fromUTF8 (request.body.data(), (int) request.body.size()));
                     answerOk (response);
                 });

    server.Post ("/_control/catalogue/restore", [this] (const auto&, auto& response)
                 {
                     catalogue->restoreDemo();
                     answerOk (response);
                 });

    server.Post ("/_control/file", [this] (const auto& request, auto& response)
                 {
                     const auto path = valueOf (parseFormText (queryOfTarget (request.target)), "path");

                     if (! files.put (path, juce::MemoryBlock (request.body.data(), request.body.size())))
                         return answerError (response, "cannot write a file at \"" + path + "\"; paths lie under /images/, /clips/ or /results/");

                     answerOk (response);
                 });

    const auto describeConfig = [this] (httplib::Response& response)
    {
        auto config = newObject();
        auto* c = config.getDynamicObject();
        const std::scoped_lock guard (settingsLock);
        c->setProperty ("port", boundPort);
        c->setProperty ("token", acceptedToken);
        c->setProperty ("jobSeconds", jobSeconds);
        c->setProperty ("dataFolder", files.root().getFullPathName());
        answerJson (response, config);
    };

    server.Get ("/_control/config", [describeConfig] (const auto&, auto& response) { describeConfig (response); });

    server.Post ("/_control/config", [this, describeConfig] (const auto& request, auto& response)
                 {
                     const auto body = parseBody (request);

                     if (body.getDynamicObject() == nullptr)
                         return answerError (response, "expected a JSON object");

                     {
                         const std::scoped_lock guard (settingsLock);

                         if (body.hasProperty ("jobSeconds"))
                             jobSeconds = juce::jmax (0.0, (double) body["jobSeconds"]);

                         if (body.hasProperty ("token"))
                             acceptedToken = body["token"].toString();
                     }

                     describeConfig (response);
                 });
}
} // namespace larkhelm::devservice
