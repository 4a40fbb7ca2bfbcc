// How many connections a whole render opens: the catalogue, the upload, about a hundred
// status polls and the result download, through the instance's service session and render
// job against the local service (a ten-second job, polled every 100 ms). Prints the
// requests and the connections they came over, per host, from the service's own record.

#include "BenchSupport.h"
#include "support/Sandbox.h"

#include "service/api/CatalogueIds.h"
#include "service/api/RenderJob.h"
#include "catalogue/ServiceSession.h"

#include <cstdio>
#include <map>
#include <set>

using namespace larkhelm::bench;

int main()
{
    const larkhelm::test::ScopedSandbox home ({ "larkhelm-bench" });
    const juce::ScopedJuceInitialiser_GUI messageThread;

    BenchService service (10.0, 0);

    if (! service.isReady())
    {
        std::fprintf (stderr, "the local service did not start\n");
        return 1;
    }

    const auto take = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("connections-take.wav");

    if (! writeSilentWav (take, 1, 44100.0, 44100 * 2 * 5))
        return 1;

    const auto runUntil = [] (const std::function<bool()>& done) {
        for (int i = 0; i < 6000 && ! done(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        return done();
    };

    ServiceSession session ({});
    session.setTypedToken (BenchService::token());

    if (! runUntil ([&] { return ! session.isCheckingToken() && session.holdsToken(); }))
        return 1;

    // As a user does: the pictures and clips are in before an artist is chosen. (Transfers
    // that run at the same time need a connection each; HTTP/1.1 carries one at a time.)
    runUntil ([&] { return ! session.getDownloader().isThreadRunning(); });

    RenderJob job;
    job.resultFolder = take.getSiblingFile ("connections-results");

    larkhelm::UploadFields fields;
    fields.record = session.getCatalogue().getChildWithName (ids::models).getChild (0);
    fields.artistName = fields.record[ids::artistName].toString();
    fields.file = take;
    job.start (fields, session.getToken());

    if (! runUntil ([&] { return ! job.isBusy(); }) || ! job.getResultFile().existsAsFile())
    {
        std::fprintf (stderr, "the render did not end with a result\n");
        return 1;
    }

    const auto record = juce::JSON::parse (service.control ("GET", "_control/requests"));
    std::map<juce::String, std::set<juce::String>> connectionsByHost;
    std::map<juce::String, int> requestsByEndpoint;

    if (auto* requests = record.getArray())
    {
        for (const auto& request : *requests)
        {
            connectionsByHost[request["host"].toString()].insert (request["connection"].toString());
            ++requestsByEndpoint[request["endpoint"].toString()];
        }
    }

    std::printf ("Connections of one whole render (catalogue, assets, upload, polls, result):\n");

    for (const auto& [endpoint, count] : requestsByEndpoint)
        std::printf ("  %-10s %4d requests\n", endpoint.toRawUTF8(), count);

    for (const auto& [host, connections] : connectionsByHost)
        std::printf ("  host %-22s %3d connection(s)\n", host.toRawUTF8(), (int) connections.size());

    job.resultFolder.deleteRecursively();
    take.deleteFile();
    return 0;
}
