/*
 * Applies a catalogue answer and brings the token, settings, downloader and controls into line
 * with the outcome.
 */
#include "editor/CatalogueRefresh.h"

#include "catalogue/CatalogueIds.h"

CatalogueOutcome refreshCatalogue (juce::ValueTree& catalogue,
                                   juce::String& token,
                                   juce::PropertiesFile& settings,
                                   LarkhelmProcessorEditor::ArtistDownloader& downloader,
                                   const std::function<void()>& refreshControls,
                                   const TransferOutcome& answer,
                                   const juce::ValueTree& received)
{
    // The token is tested first, so with an unsendable one the answer never reaches the catalogue.
    const auto outcome = ! isSendableToken (token) ? CatalogueOutcome::refused
                       : received.isValid()        ? applyCatalogueAnswer (catalogue, answer, received)
                                                   : applyCatalogueAnswer (catalogue, answer);

    // Returns without calling refreshControls; the token in settings is left as it was.
    if (outcome == CatalogueOutcome::noConnection)
    {
        token = {};
        return outcome;
    }

    if (outcome == CatalogueOutcome::accepted)
    {
        settings.setValue ("token", token);
        // The models are handed over before the thread starts, so that its pass begins with the
        // new list.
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
