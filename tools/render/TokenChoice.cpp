#include "TokenChoice.h"

#include "catalogue/CatalogueFetch.h"
#include "service/SettingsStore.h"

namespace larkhelm
{
TokenChoice chooseToken (const char* environmentValue, const std::function<juce::String()>& readStored)
{
    TokenChoice choice;
    choice.token = environmentValue != nullptr ? juce::String::fromUTF8 (environmentValue) : juce::String();

    if (choice.token.isEmpty() && readStored != nullptr)
        choice.token = readStored();

    if (choice.token.isEmpty())
        choice.problem = TokenChoice::Problem::missing;
    else if (! isSendableToken (choice.token))
        choice.problem = TokenChoice::Problem::unsendable;

    return choice;
}

juce::String readStoredToken()
{
    const auto settings = createSettingsStore();
    return settings != nullptr ? settings->getValue (larkhelm::tokenSettingKey) : juce::String();
}
} // namespace larkhelm
