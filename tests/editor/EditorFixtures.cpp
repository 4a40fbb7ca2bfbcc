/*
 * Feeds the editor tests their starting state without a service: a catalogue and a token go
 * straight into the editor, while choices, file loads and clicks go through its own handlers. The
 * helpers that take an editor or a button end in flushMessages, except giveCatalogue.
 * ScopedOpenRecorder shadows xdg-open through PATH, which the whole process shares, for as long as
 * it lives.
 */
#include "editor/EditorFixtures.h"

#include "catalogue/ServiceSession.h"

#include "support/SandboxHome.h"
#include "support/TestAudio.h"

#include <cstdlib>

namespace larkhelm::test
{
void giveCatalogue (LarkhelmProcessorEditor& editor, const juce::StringArray& artistNames)
{
    juce::ValueTree models ("models");

    for (const auto& name : artistNames)
    {
        juce::ValueTree record ("object");
        record.setProperty ("artistName", name, nullptr);
        record.setProperty ("modelIdGPU", "gpu-" + name, nullptr);
        models.appendChild (record, nullptr);
    }

    editor.catalogue.removeAllChildren (nullptr);
    editor.catalogue.appendChild (models, nullptr);
}

void holdToken (LarkhelmProcessorEditor& editor, const juce::String& token)
{
    TransferOutcome accepted;
    accepted.result = TransferOutcome::Result::completed;
    accepted.reason = TransferReason::none;
    accepted.status = 200;
    const juce::String body (R"({"models": []})");
    accepted.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());

    editor.session.takeCatalogueAnswer (token, accepted);
    flushMessages();
}

void chooseArtist (LarkhelmProcessorEditor& editor, int index)
{
    // Popup results count from 1 because JUCE reports 0 for a dismissed menu: index 2 is sent as
    // 3.
    editor.artistDropdown.handlePopupResult (index + 1);
    flushMessages();
}

void chooseFile (LarkhelmProcessorEditor& editor, const juce::File& file)
{
    editor.audioSelectRegion.loadFile (file);
    flushMessages();
}

void click (juce::Button& button)
{
    button.triggerClick();
    flushMessages();
}

ScopedOpenRecorder::ScopedOpenRecorder()
    : folder (freshFolder ("open-recorder")),
      record (folder.getChildFile ("launches.txt")),
      previousPath (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"))
{
    const auto program = folder.getChildFile ("xdg-open");
    // "$*" joins a launch's arguments on one line and >> appends, so lines count launches. The
    // last argument replaces JUCE's default CRLF, which would spoil the interpreter line.
    program.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + record.getFullPathName() + "'\n",
                             false, false, "\n");
    program.setExecutePermission (true);

    ::setenv ("PATH", (folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
}

ScopedOpenRecorder::~ScopedOpenRecorder()
{
    ::setenv ("PATH", previousPath.toRawUTF8(), 1);
}

// Running out of time is not reported: the caller gets the lines read last, perhaps fewer than
// expected, and must check them.
juce::StringArray ScopedOpenRecorder::launches (int expected, int timeoutMs) const
{
    juce::StringArray lines;

    runUntil ([&] {
        lines = juce::StringArray::fromLines (record.loadFileAsString().trimEnd());
        lines.removeEmptyStrings();
        return lines.size() >= expected;
    },
              timeoutMs);

    return lines;
}
} // namespace larkhelm::test
