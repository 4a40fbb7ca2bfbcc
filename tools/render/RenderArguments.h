#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm
{
/** What one run of larkhelm-render was asked to do. */
struct RenderArguments
{
    juce::StringArray artists; ///< each file is rendered once per artist, in this order
    int pitch = 0;             ///< whole steps, -12 to 12
    bool autoPitch = false;    ///< let the service predict the pitch
    juce::File outputFolder;   ///< empty: the result folder on the desktop
    int jobs = 2;              ///< files in flight at once
    juce::Array<juce::File> files;
    juce::String tokenFile; ///< where to read the token: a full path, "-" for standard input, empty for none
    bool helpWanted = false;
    bool versionWanted = false;
};

/** The arguments, or the reason they make no sense. */
struct ParsedArguments
{
    RenderArguments arguments;
    juce::String error; ///< empty when the arguments are usable

    bool isValid() const noexcept { return error.isEmpty(); }
};

constexpr int maximumJobs = 16;

/** Reads the command line (without the program's name). Relative paths are taken from
    workingFolder. Options and files may come in any order; "--" ends the options, and
    "--name=value" is read like "--name value".
*/
ParsedArguments parseRenderArguments (const juce::StringArray& args, const juce::File& workingFolder);

/** The text of --help. */
juce::String renderUsage();

/** The line of --version: "larkhelm-render <version>". */
juce::String renderVersionLine (const juce::String& projectVersion);
} // namespace larkhelm
