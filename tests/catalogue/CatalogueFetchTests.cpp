#include <gtest/gtest.h>

#include "catalogue/CatalogueFetch.h"
#include "service/api/ServiceRequests.h"
#include "catalogue/ServiceSession.h"
#include "service/storage/SettingsStore.h"
#include "service/net/TransferQueue.h"
#include "service/api/CatalogueIds.h"
#include "processor/LarkhelmProcessor.h"
#include "support/ScopedDevService.h"
#include "support/SandboxHome.h"

#include <functional>

using larkhelm::test::ScopedDevService;

namespace
{
/** A service session fed with real answers of the local service, and what it touches. */
struct FetchTargets
{
    // The store keeps "token" apart from its other values; an empty value removes it.
    FetchTargets()
    {
        // Starts without a stored token, so that one found after a refresh was put there by that
        // refresh or by the test itself.
        settings().setValue (larkhelm::tokenSettingKey, juce::String());
    }

    ~FetchTargets()
    {
        // An accepted answer starts this thread, so it is told to end, with up to 2000 ms to do
        // so, before the session that owns the downloader is destroyed.
        downloader.stopThread (2000);
        settings().setValue (larkhelm::tokenSettingKey, juce::String());
    }

    juce::PropertiesFile& settings() { return *processor.getSettings(); }

    /** The outcome of a token check, and the session's reaction to it. */
    larkhelm::CatalogueOutcome refresh()
    {
        // The transfer is an argument of the call, so it is performed before the session sees
        // anything; the session gets the token together with its outcome.
        session.takeCatalogueAnswer (token, larkhelm::performTransfer (larkhelm::buildCatalogueRequest (token)));
        // The session decides the token's fate: it comes back unchanged after an acceptance or an
        // outage, and empty after a refusal.
        token = session.getToken();
        return session.getLastOutcome().value_or (larkhelm::CatalogueOutcome::noConnection);
    }

    LarkhelmProcessor processor;
    // Declared after the processor, because the callback reads the processor's settings: members
    // are destroyed in reverse order, so the processor outlives the session. The two members below
    // come from the session and must follow it.
    ServiceSession session { [this] { return processor.getSettings(); } };
    ArtistDownloader& downloader { session.getDownloader() };
    // A ValueTree is a handle to shared data, so this one shows what the session writes into its
    // tree, as long as the session fills that tree and does not switch to another.
    juce::ValueTree catalogue { session.getCatalogue() };
    juce::String token;
};

// One scalar member and one array, so the catalogue gains one property and one child. The records
// differ on purpose in their id member and in the type of their version.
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

    // The catalogue keeps its type; the answer's members stand in reverse order.
    EXPECT_EQ (targets.catalogue.getType(), ids::models);
    EXPECT_EQ (targets.catalogue["count"], juce::var (2));
    ASSERT_EQ (targets.catalogue.getNumChildren(), 1);

    const auto list = targets.catalogue.getChildWithName (ids::models);
    ASSERT_EQ (list.getNumChildren(), 2);
    EXPECT_EQ (list.getChild (0)[ids::artistName].toString(), "Tenor");
    EXPECT_EQ (list.getChild (0)[ids::version], juce::var (3));
    EXPECT_EQ (list.getChild (1)[ids::artistName].toString(), "Alto");
    // Alto's record has "modelId" instead, and a missing property reads as a void var, whose text
    // is empty.
    EXPECT_EQ (list.getChild (1)[ids::modelIdGPU].toString(), "");

    // The downloader got its own copy of the model list.
    EXPECT_TRUE (targets.downloader.getModels().isEquivalentTo (list));
    // The list shares its data with the session's catalogue, so this edit changes the catalogue
    // too. A downloader holding the same tree would then show "Changed".
    list.getChild (0).setProperty (ids::artistName, "Changed", nullptr);
    EXPECT_EQ (targets.downloader.getModels().getChild (0)[ids::artistName].toString(), "Tenor");

    // The pass ran (these records name no assets, so it ends at once).
    EXPECT_TRUE (larkhelm::test::runUntil ([&] { return ! targets.downloader.isThreadRunning(); }, 5000));
}

TEST (CatalogueFetch, RefusedTokenIsEmptiedAndNotStored)
{
    ScopedDevService service;
    FetchTargets targets;
    // With a value already in the store, the test can tell a store left alone from one that was
    // overwritten or emptied by the refusal.
    targets.settings().setValue ("token", "earlier-token");
    targets.token = "not-the-token";

    EXPECT_EQ (targets.refresh(), larkhelm::CatalogueOutcome::refused);

    EXPECT_TRUE (targets.token.isEmpty());
    EXPECT_EQ (targets.settings().getValue ("token"), "earlier-token");
    EXPECT_FALSE (targets.catalogue.getChildWithName (ids::models).isValid());
    // The refusal's JSON body is still converted into the catalogue, where its message becomes the
    // property "error".
    EXPECT_TRUE (targets.catalogue.hasProperty ("error"));
    EXPECT_FALSE (targets.downloader.getModels().isValid());
    EXPECT_FALSE (targets.downloader.isThreadRunning());
}

TEST (CatalogueFetch, OnlyARefusalOfTheTokenEmptiesItAndAnOutageKeepsIt)
{
    ScopedDevService service;

    // Well-formed JSON, but 101 levels deep counting the outer object; its row expects the same
    // outcome as a text that does not parse.
    const auto deep = "{\"models\": " + juce::String::repeatedString ("[", 100) + juce::String::repeatedString ("]", 100) + "}";
    using Outcome = larkhelm::CatalogueOutcome;

    struct Case
    {
        // The name is more than a label: the loop compares it with "answer cut short" to allow
        // that row a second outcome.
        const char* name;
        std::optional<juce::String> catalogue;
        std::function<void (ScopedDevService&)> fault;
        Outcome outcome;
        // The expected children of the model list and, below, the properties of the catalogue.
        // Rows that end in an outage leave the loop before these are read.
        int records;
        int properties;
    };
    const auto fault = [] (const char* mode, int value = 0) {
        return [mode, value] (ScopedDevService& s) { s.setFault ("catalogue", mode, 1, value); };
    };
    const auto answer = [] (int status, const char* body) {
        return [status, body] (ScopedDevService& s) { s.setAnswer ("catalogue", status, body); };
    };

    // The status and the shape of the body decide together: an error object means refused, but
    // under a 503 it is unavailable. A list of scalars is accepted with 0 records, because scalars
    // become properties of the list and not children, while "models": 5 gives no list at all.
    const Case cases[] = {
        { "empty model list", R"({"models": []})", {}, Outcome::accepted, 0, 0 },
        { "model list of scalars", R"({"models": [1, "two", null]})", {}, Outcome::accepted, 0, 0 },
        { "model list as an object", R"({"models": {"artistName": "Solo"}})", {}, Outcome::accepted, 0, 0 },
        { "401", std::nullopt, answer (401, R"({"error": "invalid token"})"), Outcome::refused, 0, 1 },
        { "403 with a page", std::nullopt, fault ("error", 403), Outcome::refused, 0, 0 },
        { "error object", R"({"error": "quota exceeded"})", {}, Outcome::refused, 0, 1 },
        { "error object of an outage", std::nullopt, answer (503, R"({"error": "maintenance"})"), Outcome::unavailable, 0, 0 },
        { "top-level array", R"([{"models": []}, {"artistName": "x"}])", {}, Outcome::unavailable, 0, 0 },
        { "models as a number", R"({"models": 5, "count": 0})", {}, Outcome::unavailable, 0, 0 },
        { "empty body", "", {}, Outcome::unavailable, 0, 0 },
        { "truncated JSON", R"({"models": [{"artistName": "Ten)", {}, Outcome::unavailable, 0, 0 },
        { "too deeply nested", deep, {}, Outcome::unavailable, 0, 0 },
        { "body that is not JSON", std::nullopt, fault ("nonjson"), Outcome::unavailable, 0, 0 },
        { "server error page", std::nullopt, fault ("error", 502), Outcome::unavailable, 0, 0 },
        { "answer without models", std::nullopt, fault ("missing"), Outcome::unavailable, 0, 0 },
        { "answer cut short", std::nullopt, fault ("truncate"), Outcome::unavailable, 0, 0 },
        { "connection dropped", std::nullopt, fault ("drop"), Outcome::noConnection, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One service serves all rows, so the previous row's catalogue and fault are undone first.
        service.restoreCatalogue();
        service.clearFaults();

        if (c.catalogue.has_value())
            service.setCatalogue (*c.catalogue);

        // Rows with {} hold an empty std::function, and calling that would throw.
        if (c.fault != nullptr)
            c.fault (service);

        FetchTargets targets;
        targets.token = service.token();

        // An earlier catalogue, to see what the answer replaces.
        targets.catalogue.setProperty ("earlier", true, nullptr);
        targets.catalogue.appendChild (juce::ValueTree ("earlierChild"), nullptr);
        // A deep copy is needed here: a second handle would share the data and compare equal
        // whatever the refresh did.
        const auto before = targets.catalogue.createCopy();

        const auto outcome = targets.refresh();

        // A cut answer is a broken connection when the close arrives with the first bytes,
        // and an answer that is not JSON when it comes later: either way the token stays.
        if (juce::String (c.name) == "answer cut short" && outcome == Outcome::noConnection)
            SUCCEED();
        else
            EXPECT_EQ (outcome, c.outcome);

        // Branches on the outcome that came, not the expected one, since the cut answer may end in
        // either of these two.
        if (outcome == Outcome::noConnection || outcome == Outcome::unavailable)
        {
            EXPECT_TRUE (targets.catalogue.isEquivalentTo (before));
            EXPECT_EQ (targets.token, service.token()) << "an outage is no refusal";
            EXPECT_TRUE (targets.session.isRetrying());
            EXPECT_TRUE (targets.settings().getValue (larkhelm::tokenSettingKey).isEmpty());
            continue;
        }

        EXPECT_FALSE (targets.session.isRetrying());
        EXPECT_FALSE (targets.catalogue.hasProperty ("earlier"));
        EXPECT_FALSE (targets.catalogue.getChildWithName ("earlierChild").isValid());
        // Counts what the answer itself brought: the 401 row leaves its "error" member, so 1,
        // while the 403 page leaves 0.
        EXPECT_EQ (targets.catalogue.getNumProperties(), c.properties);

        const auto list = targets.catalogue.getChildWithName (ids::models);
        EXPECT_EQ (list.isValid(), c.outcome == Outcome::accepted);
        EXPECT_EQ (list.getNumChildren(), c.records);
        EXPECT_EQ (targets.token.isEmpty(), c.outcome != Outcome::accepted);
        EXPECT_EQ (targets.settings().getValue (larkhelm::tokenSettingKey).isNotEmpty(), c.outcome == Outcome::accepted);
    }
}

TEST (CatalogueFetch, UnreachableServiceLeavesTheEarlierCatalogue)
{
    ScopedDevService service;
    service.setCatalogue (twoArtists);
    FetchTargets targets;
    targets.token = service.token();
    ASSERT_EQ (targets.refresh(), larkhelm::CatalogueOutcome::accepted);
    // The first pass must be over, or the last check of this test could find its thread still
    // running.
    ASSERT_TRUE (larkhelm::test::runUntil ([&] { return ! targets.downloader.isThreadRunning(); }, 5000));

    const auto earlierCatalogue = targets.catalogue.createCopy();
    const auto earlierModels = targets.downloader.getModels();

    service.stop();
    targets.token = service.token();

    EXPECT_EQ (targets.refresh(), larkhelm::CatalogueOutcome::noConnection);

    // A refresh that finds no service keeps the token that has a catalogue.
    EXPECT_EQ (targets.token, service.token());
    EXPECT_TRUE (targets.catalogue.isEquivalentTo (earlierCatalogue));
    // ValueTree's == asks whether both handles share the same data, so this proves that the
    // downloader's list was not even replaced by an equal one.
    EXPECT_EQ (targets.downloader.getModels(), earlierModels);
    EXPECT_EQ (targets.settings().getValue ("token"), service.token());
    EXPECT_FALSE (targets.downloader.isThreadRunning());
}
