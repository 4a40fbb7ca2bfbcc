#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm
{
/** The user's config folder itself: $XDG_CONFIG_HOME, or ~/.config when that variable
    is unset or not an absolute path.
*/
juce::File xdgConfigHome();

/** Where Larkhelm keeps its settings and the enciphered token:
    $XDG_CONFIG_HOME/larkhelm, or ~/.config/larkhelm when that variable is unset or not
    an absolute path. Not created here.
*/
juce::File userConfigFolder();

/** Where Larkhelm caches the artists' pictures and clips: $XDG_CACHE_HOME/larkhelm, or
    ~/.cache/larkhelm when that variable is unset or not an absolute path. Not created here.
*/
juce::File userCacheFolder();

/** The folder in which versions before 0.1.0 kept settings, token and cache together:
    ~/Larkhelm.
*/
juce::File earlierSettingsFolder();
} // namespace larkhelm
