/*
 * Builds what a larkhelm-render test feeds the program and reads back what the run left. The
 * functions hold no state of their own and meet through the disk: takes are written into a folder,
 * their paths go into the argument list, and the output folder is listed afterwards.
 */
#include "render/RenderFixtures.h"

#include "service/storage/SettingsStore.h"
#include "service/storage/TokenVault.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

namespace larkhelm::test
{
juce::File makeTake (const juce::File& folder, const juce::String& name, double frequency, double seconds)
{
    const auto file = folder.getChildFile (name);
    // A failed write is recorded against the calling test, but the file is still returned, so the
    // caller runs on with a take that may be missing.
    EXPECT_TRUE (writeSine (file, AudioFileKind::wav, 44100.0, seconds, frequency)) << name;
    return file;
}

juce::Array<juce::File> everythingIn (const juce::File& folder)
{
    // The search stays in this one folder: a subfolder is listed but not entered.
    return folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
}

std::string tokenOf (const ScopedDevService& service)
{
    return service.token().toStdString();
}

juce::StringArray renderArgs (const juce::String& artist, const juce::File& output, const juce::Array<juce::File>& files,
                              const juce::StringArray& extra)
{
    juce::StringArray args { "--artist", artist, "--output-dir", output.getFullPathName() };
    args.addArray (extra);

    // Full paths keep the arguments independent of the working folder the child starts in.
    for (const auto& f : files)
        args.add (f.getFullPathName());

    return args;
}

juce::StringArray linesWhere (const juce::String& text, const std::function<bool (const juce::String&)>& predicate)
{
    juce::StringArray found;

    for (const auto& line : juce::StringArray::fromLines (text))
        if (predicate (line))
            found.add (line);

    return found;
}

void forgetStoredToken()
{
    TokenVault (larkhelm::settingsFolder(), larkhelm::tokenKeyFile()).store ({});
    // The whole settings file goes, so other settings saved in it are lost too.
    larkhelm::settingsStoreOptions().getDefaultFile().deleteFile();
}

std::vector<int> placesOf (const juce::String& text, std::initializer_list<const char*> lines)
{
    std::vector<int> places;

    // Each search starts at the beginning of the text, so a repeated line gives its first place:
    // "b" and "a" in "a\nb\na" give 2 and 0.
    for (const auto* line : lines)
        places.push_back (text.indexOf (line));

    return places;
}
} // namespace larkhelm::test
