/*
 * Turns the transfer of the model catalogue into a tree and an outcome. A completed answer is
 * first converted into a tree of its own, and the catalogue is touched only once that tree and the
 * transfer have been judged together. The conversion can run ahead on a worker, while the blocking
 * route does request, conversion and judgement in one call.
 */
#include "catalogue/CatalogueFetch.h"

#include "service/api/CatalogueIds.h"
#include "service/api/JsonToJuceReader.h"
#include "service/api/AnswerMeaning.h"
#include "service/api/ServiceRequests.h"
#include "service/net/TransferQueue.h"

namespace larkhelm
{
bool isSendableToken (const juce::String& token)
{
    // An empty token passes, as do characters from 0x80 up; "ab\ncd" fails at the line feed, 0x0a.
    for (auto c : token)
        if (c < 0x20 || c == 0x7f)
            return false;

    return true;
}

juce::ValueTree readCatalogueAnswer (const TransferOutcome& answer)
{
    juce::ValueTree received (ids::onlineModels);

    if (answer.result == TransferOutcome::Result::completed && ! answer.bodyTooLarge)
    {
        // Reads the body in place, so answer must outlive the stream. A body that is not JSON
        // leaves received empty but still valid.
        juce::MemoryInputStream body (answer.body, false);
        JsonToJuceReader reader;
        reader.parse (body.readEntireStreamAsString(), received);
    }

    return received;
}

CatalogueOutcome applyCatalogueAnswer (juce::ValueTree& catalogue, const TransferOutcome& answer, const juce::ValueTree& received)
{
    if (! answer.answered() || answer.result == TransferOutcome::Result::notConnected)
        return CatalogueOutcome::noConnection;

    switch (readCatalogueMeaning (answer, received))
    {
        case CatalogueMeaning::unavailable:
            return CatalogueOutcome::unavailable;

        case CatalogueMeaning::refused:
            catalogue.copyPropertiesAndChildrenFrom (received, nullptr);
            return CatalogueOutcome::refused;

        case CatalogueMeaning::accepted:
            break;
    }

    catalogue.copyPropertiesAndChildrenFrom (received, nullptr);
    return CatalogueOutcome::accepted;
}

CatalogueOutcome applyCatalogueAnswer (juce::ValueTree& catalogue, const TransferOutcome& answer)
{
    return applyCatalogueAnswer (catalogue, answer, readCatalogueAnswer (answer));
}

CatalogueOutcome takeCatalogueAnswer (juce::ValueTree& catalogue,
                                      const juce::String& token,
                                      const TransferOutcome& answer,
                                      const juce::ValueTree& received)
{
    if (! isSendableToken (token))
        return CatalogueOutcome::refused;

    // An empty tree of type ids::onlineModels counts as valid, so a conversion that failed on the
    // worker is not repeated here; only a default-made tree leads to one.
    return received.isValid() ? applyCatalogueAnswer (catalogue, answer, received)
                              : applyCatalogueAnswer (catalogue, answer);
}

CatalogueOutcome fetchCatalogueInto (juce::ValueTree& catalogue, const juce::String& token)
{
    if (! isSendableToken (token))
        return CatalogueOutcome::refused;

    return applyCatalogueAnswer (catalogue, performTransfer (buildCatalogueRequest (token)));
}
} // namespace larkhelm
