#pragma once

#include <optional>

namespace larkhelm
{
/** JUCE's stand-alone wrapper hands the processor silence instead of the device's input
    while its "Mute audio input" setting is on (the default, against feedback). The
    processor's output is silent in the app anyway, so recording may lift that mute.

    Sets the wrapper's setting and returns what it was; nothing outside the stand-alone
    app. Message thread only.
*/
std::optional<bool> setStandaloneInputMuted (bool muted);
} // namespace larkhelm
