#include "processor/StandaloneInput.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace larkhelm
{
std::optional<bool> setStandaloneInputMuted (bool muted)
{
    // Only the stand-alone app ever creates the holder; in a plug-in there is none.
    auto* holder = juce::StandalonePluginHolder::getInstance();

    if (holder == nullptr)
        return std::nullopt;

    auto& value = holder->getMuteInputValue();
    const auto previous = (bool) value.getValue();
    value = muted;
    return previous;
}
} // namespace larkhelm
