#include "catalogue/ServiceSession.h"

#include "service/api/CatalogueIds.h"
#include "service/api/AnswerMeaning.h"
#include "service/api/ServiceRequests.h"
#include "service/storage/SettingsStore.h"

ServiceSession::ServiceSession (std::function<juce::PropertiesFile*()> settingsStore) : settings (std::move (settingsStore))
{
    // From the downloader's thread: a change message is posted, never sent from there.
    downloader.onProgress = [this] { sendChangeMessage(); };
}

ServiceSession::~ServiceSession()
{
    stopTimer();

    if (catalogueRequest != 0)
        transfers.cancel (catalogueRequest);

    catalogueRequest = 0;
    downloader.stopThread (-1);
}

void ServiceSession::windowOpened()
{
    if (! storedTokenRead)
    {
        storedTokenRead = true;
        auto* store = settings != nullptr ? settings() : nullptr;

        if (store == nullptr)
            return;

        if (larkhelm::knowsStoredToken (*store))
        {
            takeStoredToken();
            return;
        }

        // The keyring answers on the store's thread; the answer comes back here, unless
        // the session is gone by then.
        readingStoredToken = true;
        larkhelm::readStoredToken (*store, [session = juce::WeakReference<ServiceSession> (this)] {
            juce::MessageManager::callAsync ([session] {
                if (auto* s = session.get())
                    s->storedTokenArrived();
            });
        });

        sendChangeMessage();
        return;
    }

    // Nothing to check, or a check (or its retry, or the keyring's read) on its way already.
    if (token.isEmpty() || isCheckingToken() || isRetrying() || readingStoredToken)
        return;

    const auto age = clock() - catalogueTime;

    if (catalogueTime == juce::Time() || age.inSeconds() > refreshAfterSeconds)
        fetchCatalogue();
}

void ServiceSession::storedTokenArrived()
{
    // A token typed meanwhile has taken its place.
    if (! std::exchange (readingStoredToken, false))
        return;

    takeStoredToken();
    sendChangeMessage();
}

void ServiceSession::takeStoredToken()
{
    if (auto* store = settings != nullptr ? settings() : nullptr)
    {
        storedToken = store->getValue (larkhelm::tokenSettingKey);

        // No token read is not "no token stored": the window says so, and nothing here
        // writes over what the keyring may still hold.
        if (larkhelm::storedTokenUnreachable (*store))
            statusText = keyringUnreachableText;
    }

    // A stored token that could not go into a header is no token at all.
    if (storedToken.isNotEmpty() && larkhelm::isSendableToken (storedToken))
        setToken (storedToken, false);
}

void ServiceSession::setTypedToken (const juce::String& typed)
{
    readingStoredToken = false;
    setToken (typed, true);
}

void ServiceSession::setToken (const juce::String& newToken, bool typed)
{
    token = newToken;
    checkingTypedToken = typed;
    retryDelayMs = 0;
    fetchCatalogue();
}

void ServiceSession::timerCallback()
{
    stopTimer();
    fetchCatalogue();
}

void ServiceSession::fetchCatalogue()
{
    stopTimer();

    if (catalogueRequest != 0)
        transfers.cancel (catalogueRequest);

    catalogueRequest = 0;

    // Such a token never goes into a header: it is turned down at once, without a request.
    if (! larkhelm::isSendableToken (token))
    {
        statusText = {};
        catalogueArrived ({}, {});
        return;
    }

    // A catalogue may be megabytes of JSON: it is converted on the transfer's worker, and
    // the message thread only takes the finished tree.
    auto received = std::make_shared<juce::ValueTree>();
    catalogueRequest = transfers.start (
        larkhelm::buildCatalogueRequest (token),
        [this, received] (TransferOutcome outcome) {
            catalogueRequest = 0;
            catalogueArrived (outcome, *received);
        },
        {},
        [received] (const TransferOutcome& outcome) { *received = larkhelm::readCatalogueAnswer (outcome); });

    sendChangeMessage();
}

void ServiceSession::takeCatalogueAnswer (const juce::String& tokenUsed, const TransferOutcome& answer)
{
    if (catalogueRequest != 0)
        transfers.cancel (catalogueRequest);

    catalogueRequest = 0;
    token = tokenUsed;
    catalogueArrived (answer, {});
}

void ServiceSession::catalogueArrived (const TransferOutcome& answer, const juce::ValueTree& received)
{
    const auto outcome = larkhelm::takeCatalogueAnswer (catalogue, token, answer, received);
    lastOutcome = outcome;

    switch (outcome)
    {
        case larkhelm::CatalogueOutcome::accepted:
            checkingTypedToken = false;
            catalogueTime = clock();
            statusText = {};
            retryDelayMs = 0;

            if (token != storedToken)
            {
                if (auto* store = settings != nullptr ? settings() : nullptr)
                    store->setValue (larkhelm::tokenSettingKey, token);

                storedToken = token;
            }

            downloader.setModels (catalogue.getChildWithName (ids::models));
            downloader.startThread();
            break;

        case larkhelm::CatalogueOutcome::refused:
            // A token that was never sent was not refused by the service: it is not one.
            statusText = larkhelm::isSendableToken (token) ? "Token refused by the service" : "This is not a valid token";
            checkingTypedToken = false;
            token = {};
            retryDelayMs = 0;
            break;

        case larkhelm::CatalogueOutcome::noConnection:
        case larkhelm::CatalogueOutcome::unavailable:
            // An outage says nothing of the token: it is kept, with the catalogue shown,
            // and asked for again until the service answers. What needs the user to change
            // a setting (a certificate file that cannot be read, an address that may not
            // carry the token) is said once instead: asking again would only hide the cause.
            if (larkhelm::healsByItself (answer.reason))
            {
                retryLater (answer);
            }
            else
            {
                statusText = larkhelm::unreachableReason (answer);
                retryDelayMs = 0;
            }

            break;
    }

    sendChangeMessage();
}

void ServiceSession::retryLater (const TransferOutcome& answer)
{
    statusText = answer.reason == TransferReason::notSecure
                   ? larkhelm::unreachableReason (answer)
                   : juce::String (juce::CharPointer_UTF8 ("The service is unavailable, retrying\xe2\x80\xa6"));
    retryDelayMs = larkhelm::nextRetryDelayMs (retryDelayMs, -1, 2000, 60000);
    startTimer (retryDelayMs);
}
