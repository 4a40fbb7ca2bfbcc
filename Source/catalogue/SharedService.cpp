/*
 * Makes the settings store and the session on demand and ends them session first, because the
 * session's callback reaches into the store.
 */
#include "catalogue/SharedService.h"

#include "catalogue/ServiceSession.h"
#include "service/storage/SettingsStore.h"

SharedService::SharedService() = default;

SharedService::~SharedService()
{
    session.reset();
    settings.reset();
}

juce::PropertiesFile& SharedService::getSettings()
{
    if (settings == nullptr)
        settings = larkhelm::createSettingsStore (larkhelm::TokenRead::whenAsked);

    return *settings;
}

ServiceSession& SharedService::getSession()
{
    // The session is given a way to fetch the store, not the store.
    if (session == nullptr)
        session = std::make_unique<ServiceSession> ([this] { return &getSettings(); });

    return *session;
}

void SharedService::saveSettingsIfOpen()
{
    if (settings != nullptr)
        settings->saveIfNeeded();
}
