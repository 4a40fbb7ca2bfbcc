#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace larkhelm
{
/** JUCE's stand-alone wrapper hands the processor silence instead of the device's input
    while its "Mute audio input" setting is on (the default, against feedback). The
    processor's output is silent in the app anyway, so a take lifts that mute while it
    runs and puts it back afterwards. The setting is the user's: one they change while the
    take runs is theirs to keep, and the wrapper saves the setting with its audio set-up
    when the app quits, so the take's own change must be undone before then.

    Message thread only; does nothing outside the stand-alone app.
*/
class StandaloneInputMute final : private juce::Value::Listener
{
public:
    StandaloneInputMute() = default;
    ~StandaloneInputMute() override;

    /** Lifts the mute. The wrapper reads its setting at the start of each device callback,
        and it has the new one before this returns (not later, from the message loop), so
        every callback that starts after this hands over the device's input.
    */
    void lift();

    /** Puts the mute back as it was before lift(), unless the user set it meanwhile. */
    void restore();

private:
    void valueChanged (juce::Value&) override;
    void setNow (bool muted);

    juce::Value mute; // the wrapper's setting while lifted
    std::optional<bool> before;
    bool settingIt = false, userSetIt = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneInputMute)
};
} // namespace larkhelm
