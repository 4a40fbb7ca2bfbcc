#include "service/storage/UserFolders.h"

namespace larkhelm
{
namespace
{
/** An XDG base folder: the variable's value when it is an absolute path (the
    XDG base directory rules ignore relative ones), otherwise the fallback below home.
*/
juce::File xdgBase (const char* variable, const char* fallbackBelowHome)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});

    if (value.startsWithChar ('/'))
        return juce::File (value);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackBelowHome);
}
} // namespace

juce::File xdgConfigHome()
{
    return xdgBase ("XDG_CONFIG_HOME", ".config");
}

juce::File userConfigFolder()
{
    return xdgConfigHome().getChildFile ("larkhelm");
}

juce::File userCacheFolder()
{
    return xdgBase ("XDG_CACHE_HOME", ".cache").getChildFile ("larkhelm");
}

juce::File earlierSettingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Larkhelm");
}
} // namespace larkhelm
