#include "processor/StandaloneInput.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace larkhelm
{
StandaloneInputMute::~StandaloneInputMute()
{
    restore();
}

void StandaloneInputMute::lift()
{
    // Only the stand-alone app ever creates the holder; in a plug-in there is none.
    auto* holder = juce::StandalonePluginHolder::getInstance();

    if (holder == nullptr || before.has_value())
        return;

    mute.referTo (holder->getMuteInputValue());
    mute.addListener (this);
    before = (bool) mute.getValue();
    userSetIt = false;
    setNow (false);
}

void StandaloneInputMute::restore()
{
    if (! before.has_value())
        return;

    // A change of the user's that the message loop has not told of yet counts too.
    if (! userSetIt && ! (bool) mute.getValue())
        setNow (*before);

    mute.removeListener (this);
    mute.referTo (juce::Value());
    before.reset();
}

void StandaloneInputMute::setNow (bool muted)
{
    // The wrapper follows its setting through a listener, which a Value calls later from
    // the message loop; told at once instead, it applies the setting before this returns.
    const juce::ScopedValueSetter<bool> ours (settingIt, true);
    mute = muted;
    mute.getValueSource().sendChangeMessage (true);
}

void StandaloneInputMute::valueChanged (juce::Value&)
{
    if (! settingIt)
        userSetIt = true;
}
} // namespace larkhelm
