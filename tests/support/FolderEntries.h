#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm::test
{
/** The names in a folder, hidden and temporary ones included, sorted. */
inline juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());

    names.sort (false);
    return names;
}
} // namespace larkhelm::test
