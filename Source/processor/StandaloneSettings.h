#pragma once

namespace larkhelm
{
/** In the stand-alone app, gives JUCE's stand-alone wrapper a settings file in the
    user's config folder (standalone.settings beside the settings store's file) in place
    of JUCE's ~/.config/Larkhelm.settings, which is moved there once. Call it while the
    wrapper creates the processor: the wrapper has made its settings object by then but
    not yet read the audio set-up from it. Does nothing in a plug-in.
*/
void useOwnStandaloneSettings();

/** In the stand-alone app, writes the processor's state into the app's settings now, as
    the app does when its window closes, so that the track outlives any way the app ends.
    Does nothing in a plug-in.
*/
void saveStandaloneState();
} // namespace larkhelm
