#include "PluginHome.h"

namespace larkhelm::host
{
namespace
{
juce::File pluginFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Larkhelm");
}
} // namespace

bool storeToken (const juce::String& token)
{
    const auto file = pluginFolder().getChildFile ("Larkhelm.settings");
    file.getParentDirectory().createDirectory();

    juce::XmlElement properties ("PROPERTIES");
    auto* value = properties.createNewChildElement ("VALUE");
    value->setAttribute ("name", "token");
    value->setAttribute ("val", token);
    return properties.writeTo (file);
}

int cachedClips()
{
    return pluginFolder().getChildFile ("clips").findChildFiles (juce::File::findFiles, true, "*.wav").size();
}
} // namespace larkhelm::host
