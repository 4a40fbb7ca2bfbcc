#pragma once

#include "catalogue/CatalogueFetch.h"
#include "editor/LarkhelmProcessorEditor.h"

/** The token check once the catalogue's answer is in: the answer goes into the catalogue;
    an accepted token is stored under "token" in settings and the downloader gets the model
    list and starts its pass; any other outcome empties token. Unless there was no answer
    at all, refreshControls is called last. received, when valid, is the answer already
    converted by readCatalogueAnswer() on a worker. Message thread.
*/
CatalogueOutcome refreshCatalogue (juce::ValueTree& catalogue,
                                   juce::String& token,
                                   juce::PropertiesFile& settings,
                                   LarkhelmProcessorEditor::ArtistDownloader& downloader,
                                   const std::function<void()>& refreshControls,
                                   const TransferOutcome& answer,
                                   const juce::ValueTree& received = {});
