#include <gtest/gtest.h>

#include "catalogue/CatalogueFetch.h"
#include "editor/LarkhelmProcessorEditor.h"
#include "service/ServiceRequests.h"
#include "service/TransferQueue.h"
#include "catalogue/CatalogueIds.h"
#include "processor/LarkhelmProcessor.h"
#include "support/ScopedDevService.h"
#include "support/SandboxHome.h"

using larkhelm::test::ScopedDevService;

namespace
{
/** Everything the catalogue fetch and the window's reaction touch besides the service, as the editor holds it. */
struct FetchTargets
{
    // The store keeps "token" apart from its other values; an empty value removes it.
    FetchTargets()
    {
        settings().setValue ("token", juce::String());
    }

    ~FetchTargets()
    {
        downloader.stopThread (2000);
        settings().setValue ("token", juce::String());
    }

    juce::PropertiesFile& settings() { return *processor.getSettings(); }

    /** The outcome of a token check, and the window's reaction to it. */
    larkhelm::CatalogueOutcome refresh()
    {
        const auto outcome = larkhelm::takeCatalogueAnswer (catalogue, token, larkhelm::performTransfer (larkhelm::buildCatalogueRequest (token)));
        LarkhelmProcessorEditor::takeCatalogueOutcome (outcome, catalogue, token, settings(), downloader, [this] { ++refreshes; });
        return outcome;
    }

    LarkhelmProcessor processor;
    LarkhelmProcessorEditor::ArtistDownloader downloader;
    juce::ValueTree catalogue { ids::models };
    juce::String token;
    int refreshes = 0;
};

const char* const twoArtists = R"({"count": 2, "models": [
    {"artistName": "Tenor", "modelIdGPU": "gpu-tenor", "version": 3, "bio": "First"},
    {"artistName": "Alto", "modelId": "cpu-alto", "version": "1.2"}]})";
} // namespace

TEST (CatalogueFetch, AcceptedTokenFillsTheCatalogueStoresTheTokenAndStartsTheDownloader)
{
    ScopedDevService service;
    service.setCatalogue (twoArtists);
    FetchTargets targets;
    targets.token = service.token();

    EXPECT_EQ (targets.refresh(), larkhelm::CatalogueOutcome::accepted);

    EXPECT_EQ (targets.token, service.token());
    EXPECT_EQ (targets.settings().getValue ("token"), service.token());
    EXPECT_EQ (targets.refreshes, 1);

    // The catalogue keeps its type; the answer's members stand in reverse order.
    EXPECT_EQ (targets.catalogue.getType(), ids::models);
    EXPECT_EQ (targets.catalogue["count"], juce::var (2));
    ASSERT_EQ (targets.catalogue.getNumChildren(), 1);

    const auto list = targets.catalogue.getChildWithName (ids::models);
    ASSERT_EQ (list.getNumChildren(), 2);
    EXPECT_EQ (list.getChild (0)[ids::artistName].toString(), "Tenor");
    EXPECT_EQ (list.getChild (0)[ids::version], juce::var (3));
    EXPECT_EQ (list.getChild (1)[ids::artistName].toString(), "Alto");
    EXPECT_EQ (list.getChild (1)[ids::modelIdGPU].toString(), "");

    // The downloader got its own copy of the model list.
    EXPECT_TRUE (targets.downloader.getModels().isEquivalentTo (list));
    list.getChild (0).setProperty (ids::artistName, "Changed", nullptr);
    EXPECT_EQ (targets.downloader.getModels().getChild (0)[ids::artistName].toString(), "Tenor");

    // The pass ran (these records name no assets, so it ends at once).
    EXPECT_TRUE (larkhelm::test::runUntil ([&] { return ! targets.downloader.isThreadRunning(); }, 5000));
}

TEST (CatalogueFetch, RefusedTokenIsEmptiedAndNotStored)
{
    ScopedDevService service;
    FetchTargets targets;
    targets.settings().setValue ("token", "earlier-token");
    targets.token = "not-the-token";

    EXPECT_EQ (targets.refresh(), larkhelm::CatalogueOutcome::refused);

    EXPECT_TRUE (targets.token.isEmpty());
    EXPECT_EQ (targets.settings().getValue ("token"), "earlier-token");
    EXPECT_EQ (targets.refreshes, 1);
    EXPECT_FALSE (targets.catalogue.getChildWithName (ids::models).isValid());
    EXPECT_TRUE (targets.catalogue.hasProperty ("error"));
    EXPECT_FALSE (targets.downloader.getModels().isValid());
    EXPECT_FALSE (targets.downloader.isThreadRunning());
}

TEST (CatalogueFetch, AnswersDecideByTheModelListAlone)
{
    ScopedDevService service;

    const auto deep = "{\"models\": " + juce::String::repeatedString ("[", 100) + juce::String::repeatedString ("]", 100) + "}";

    struct Case
    {
        const char* name;
        std::optional<juce::String> catalogue;
        const char* fault;
        larkhelm::CatalogueOutcome outcome;
        int records;
        int properties;
    };
    const Case cases[] = {
        { "empty model list", R"({"models": []})", nullptr, larkhelm::CatalogueOutcome::accepted, 0, 0 },
        { "model list of scalars", R"({"models": [1, "two", null]})", nullptr, larkhelm::CatalogueOutcome::accepted, 0, 0 },
        { "model list as an object", R"({"models": {"artistName": "Solo"}})", nullptr, larkhelm::CatalogueOutcome::accepted, 0, 0 },
        { "top-level array", R"([{"models": []}, {"artistName": "x"}])", nullptr, larkhelm::CatalogueOutcome::refused, 0, 0 },
        { "models as a number", R"({"models": 5, "count": 0})", nullptr, larkhelm::CatalogueOutcome::refused, 0, 2 },
        { "error object", R"({"error": "quota exceeded"})", nullptr, larkhelm::CatalogueOutcome::refused, 0, 1 },
        { "empty body", "", nullptr, larkhelm::CatalogueOutcome::refused, 0, 0 },
        { "truncated JSON", R"({"models": [{"artistName": "Ten)", nullptr, larkhelm::CatalogueOutcome::refused, 0, 0 },
        { "too deeply nested", deep, nullptr, larkhelm::CatalogueOutcome::refused, 0, 0 },
        { "body that is not JSON", std::nullopt, "nonjson", larkhelm::CatalogueOutcome::refused, 0, 0 },
        { "server error page", std::nullopt, "error", larkhelm::CatalogueOutcome::refused, 0, 0 },
        { "answer without models", std::nullopt, "missing", larkhelm::CatalogueOutcome::refused, 0, -1 },
        { "answer cut short", std::nullopt, "truncate", larkhelm::CatalogueOutcome::refused, 0, 0 },
        { "connection dropped", std::nullopt, "drop", larkhelm::CatalogueOutcome::noConnection, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        service.restoreCatalogue();
        service.clearFaults();

        if (c.catalogue.has_value())
            service.setCatalogue (*c.catalogue);

        if (c.fault != nullptr)
            service.setFault ("catalogue", c.fault, 1);

        FetchTargets targets;
        targets.token = service.token();

        // An earlier catalogue, to see what the answer replaces.
        targets.catalogue.setProperty ("earlier", true, nullptr);
        targets.catalogue.appendChild (juce::ValueTree ("earlierChild"), nullptr);
        const auto before = targets.catalogue.createCopy();

        const auto outcome = targets.refresh();

        // A cut answer is a broken connection when the close arrives with the first bytes,
        // and an answer that is not JSON when it comes later: either way nothing is accepted.
        if (juce::String (c.name) == "answer cut short" && outcome == larkhelm::CatalogueOutcome::noConnection)
            SUCCEED();
        else
            EXPECT_EQ (outcome, c.outcome);

        if (outcome == larkhelm::CatalogueOutcome::noConnection)
        {
            EXPECT_TRUE (targets.catalogue.isEquivalentTo (before));
            EXPECT_EQ (targets.refreshes, 0);
            EXPECT_TRUE (targets.token.isEmpty());
            continue;
        }

        EXPECT_EQ (targets.refreshes, 1);
        EXPECT_FALSE (targets.catalogue.hasProperty ("earlier"));
        EXPECT_FALSE (targets.catalogue.getChildWithName ("earlierChild").isValid());

        if (c.properties >= 0)
        {
            EXPECT_EQ (targets.catalogue.getNumProperties(), c.properties);
        }

        const auto list = targets.catalogue.getChildWithName (ids::models);
        EXPECT_EQ (list.isValid(), c.outcome == larkhelm::CatalogueOutcome::accepted);
        EXPECT_EQ (list.getNumChildren(), c.records);
        EXPECT_EQ (targets.token.isEmpty(), c.outcome != larkhelm::CatalogueOutcome::accepted);
        EXPECT_EQ (targets.settings().getValue ("token").isNotEmpty(), c.outcome == larkhelm::CatalogueOutcome::accepted);
    }
}

TEST (CatalogueFetch, UnreachableServiceLeavesTheEarlierCatalogue)
{
    ScopedDevService service;
    service.setCatalogue (twoArtists);
    FetchTargets targets;
    targets.token = service.token();
    ASSERT_EQ (targets.refresh(), larkhelm::CatalogueOutcome::accepted);
    ASSERT_TRUE (larkhelm::test::runUntil ([&] { return ! targets.downloader.isThreadRunning(); }, 5000));

    const auto earlierCatalogue = targets.catalogue.createCopy();
    const auto earlierModels = targets.downloader.getModels();

    service.stop();
    targets.token = service.token();

    EXPECT_EQ (targets.refresh(), larkhelm::CatalogueOutcome::noConnection);

    EXPECT_TRUE (targets.token.isEmpty());
    EXPECT_TRUE (targets.catalogue.isEquivalentTo (earlierCatalogue));
    EXPECT_EQ (targets.downloader.getModels(), earlierModels);
    EXPECT_EQ (targets.refreshes, 1);
    EXPECT_EQ (targets.settings().getValue ("token"), service.token());
    EXPECT_FALSE (targets.downloader.isThreadRunning());
}
