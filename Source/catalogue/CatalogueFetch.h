#pragma once

#include "editor/LarkhelmProcessorEditor.h"

/** How a catalogue request ended. */
enum class CatalogueOutcome
{
    noConnection, ///< no answer stream: the catalogue was left as it was
    refused,      ///< an answer without a model list replaced the catalogue's contents
    accepted      ///< the catalogue now holds a model list (a child "models")
};

/** Requests webBaseUrl() + "api/db/models" with the token (5000 ms connection time-out)
    and replaces the catalogue's properties and children with the converted answer,
    whatever its HTTP status. Without a connection the catalogue is left untouched.
    Blocks the calling thread for the whole exchange.
*/
CatalogueOutcome fetchCatalogueInto (juce::ValueTree& catalogue, const juce::String& token);

/** The whole token check around fetchCatalogueInto(): an accepted token is stored under
    "token" in settings and the downloader gets the model list and starts its pass; any
    other outcome empties token. Unless there was no connection at all, refreshControls
    is called last. Message thread.
*/
CatalogueOutcome refreshCatalogue (juce::ValueTree& catalogue,
                                   juce::String& token,
                                   juce::PropertiesFile& settings,
                                   LarkhelmProcessorEditor::ArtistDownloader& downloader,
                                   const std::function<void()>& refreshControls);
