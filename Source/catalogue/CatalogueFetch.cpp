#include "catalogue/CatalogueFetch.h"

#include "catalogue/CatalogueIds.h"
#include "catalogue/JsonToJuceReader.h"
#include "service/ServiceConfig.h"
#include "service/ServiceRequests.h"

CatalogueOutcome fetchCatalogueInto (juce::ValueTree& catalogue, const juce::String& token)
{
    const juce::URL address (webBaseUrl() + "api/db/models");
    const auto answer = openServiceStream (address, token, 5000, juce::URL::ParameterHandling::inAddress);

    if (answer == nullptr)
        return CatalogueOutcome::noConnection;

    juce::ValueTree received (ids::onlineModels);
    JsonToJuceReader reader;
    reader.parse (answer->readEntireStreamAsString(), received);

    catalogue.copyPropertiesAndChildrenFrom (received, nullptr);

    return catalogue.getChildWithName (ids::models).isValid() ? CatalogueOutcome::accepted
                                                              : CatalogueOutcome::refused;
}

CatalogueOutcome refreshCatalogue (juce::ValueTree& catalogue,
                                   juce::String& token,
                                   juce::PropertiesFile& settings,
                                   LarkhelmProcessorEditor::ArtistDownloader& downloader,
                                   const std::function<void()>& refreshControls)
{
    const auto outcome = fetchCatalogueInto (catalogue, token);

    if (outcome == CatalogueOutcome::noConnection)
    {
        token = {};
        return outcome;
    }

    if (outcome == CatalogueOutcome::accepted)
    {
        settings.setValue ("token", token);
        downloader.setModels (catalogue.getChildWithName (ids::models));
        downloader.startThread();
    }
    else
    {
        token = {};
    }

    if (refreshControls != nullptr)
        refreshControls();

    return outcome;
}
