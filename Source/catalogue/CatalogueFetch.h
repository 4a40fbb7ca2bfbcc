#pragma once

#include "service/net/Transfer.h"

#include <juce_data_structures/juce_data_structures.h>

namespace larkhelm
{
/** How a catalogue request ended. */
enum class CatalogueOutcome
{
    noConnection, ///< no answer at all: the catalogue was left as it was
    unavailable,  ///< an answer that says nothing of the token (an outage page, a body that is
                  ///< not JSON, a cut answer): the catalogue was left as it was
    refused,      ///< 401, 403 or the service's error object: it replaced the catalogue's contents
    accepted      ///< the catalogue now holds a model list (a child "models")
};

/** True when the token can go into a header at all: a token holding a control character
    (CR, LF, NUL, ...) could add lines of its own to the request, so it is never sent.
*/
bool isSendableToken (const juce::String& token);

/** Puts the answer to the catalogue request into the catalogue when it says something
    of the token (see readCatalogueMeaning()): its properties and children are replaced by
    the converted answer. Without an answer, or with one that says nothing of the token,
    the catalogue is left untouched.
*/
CatalogueOutcome applyCatalogueAnswer (juce::ValueTree& catalogue, const TransferOutcome& answer);

/** The converted answer alone, a tree of type "online_models" (empty for an answer that
    did not arrive whole or was too large). The slow part of applyCatalogueAnswer(): a
    worker thread can do it for a large catalogue.
*/
juce::ValueTree readCatalogueAnswer (const TransferOutcome& answer);

/** applyCatalogueAnswer() with the answer already converted by readCatalogueAnswer(). */
CatalogueOutcome applyCatalogueAnswer (juce::ValueTree& catalogue, const TransferOutcome& answer, const juce::ValueTree& received);

/** The outcome of the catalogue's answer to a request made with token: a token that
    cannot be sent (see isSendableToken()) is refused without a look at the answer, and
    the catalogue is left alone; otherwise as applyCatalogueAnswer(), taking received when
    it is valid (the answer already converted by readCatalogueAnswer() on a worker).
*/
CatalogueOutcome takeCatalogueAnswer (juce::ValueTree& catalogue,
                                      const juce::String& token,
                                      const TransferOutcome& answer,
                                      const juce::ValueTree& received = {});

/** Requests webBaseUrl() + "api/db/models" with the token (see buildCatalogueRequest())
    and applies the answer. Blocks the calling thread for the whole exchange: for tools,
    tests and worker threads, never for a window.
*/
CatalogueOutcome fetchCatalogueInto (juce::ValueTree& catalogue, const juce::String& token);
} // namespace larkhelm
