/*
 * Answers file choosers with a script named zenity, found first on PATH while a
 * ScopedChooserAnswer lives; scopes that overlap must end in reverse order, as each puts back the
 * PATH it found.
 */
#include "HostFiles.h"

#include "support/SandboxHome.h"

#include <cstdlib>

namespace larkhelm::host
{
juce::File resultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("Larkhelm");
}

ScopedChooserAnswer::ScopedChooserAnswer (const juce::File& answer)
    : folder (larkhelm::test::freshFolder ("chooser")),
      previousPath (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"))
{
    const auto program = folder.getChildFile ("zenity");
    program.replaceWithText ("#!/bin/sh\nprintf '%s\\n' '" + answer.getFullPathName() + "'\n", false, false, "\n");
    // Without this permission a PATH search would pass over the script and could reach an
    // installed zenity.
    program.setExecutePermission (true);
    ::setenv ("PATH", (folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
}

ScopedChooserAnswer::~ScopedChooserAnswer()
{
    ::setenv ("PATH", previousPath.toRawUTF8(), 1);
}
} // namespace larkhelm::host
