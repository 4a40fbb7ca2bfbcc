#include "PluginHome.h"

namespace larkhelm::host
{
namespace
{
// The host tests load the built module and do not link the plug-in's code, so its
// folders are worked out here the way it does: below the XDG config and cache homes,
// which the sandbox sets.
juce::File xdgFolder (const char* variable)
{
    const auto base = juce::SystemStats::getEnvironmentVariable (variable, {});
    jassert (base.startsWithChar ('/'));
    return juce::File (base).getChildFile ("larkhelm");
}

juce::File settingsFolder() { return xdgFolder ("XDG_CONFIG_HOME"); }
juce::File cacheFolder() { return xdgFolder ("XDG_CACHE_HOME"); }
} // namespace

bool storeToken (const juce::String& token)
{
    const auto file = settingsFolder().getChildFile ("Larkhelm.settings");
    file.getParentDirectory().createDirectory();

    juce::XmlElement properties ("PROPERTIES");
    auto* value = properties.createNewChildElement ("VALUE");
    value->setAttribute ("name", "token");
    value->setAttribute ("val", token);
    return properties.writeTo (file);
}

int cachedClips()
{
    return cacheFolder().getChildFile ("clips").findChildFiles (juce::File::findFiles, true, "*.wav").size();
}
} // namespace larkhelm::host
