#pragma once

#include "support/ScopedDevService.h"
#include "support/ServedFiles.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

// What the tests of larkhelm-render as a program share: takes, arguments and a look at
// what a run left behind.
namespace larkhelm::test
{
/** A sine take of the given length, written into the folder. */
juce::File makeTake (const juce::File& folder, const juce::String& name, double frequency, double seconds = 1.0);

/** Every file in the folder, hidden ones (a transfer's ".*.part-*") included. */
juce::Array<juce::File> everythingIn (const juce::File& folder);

std::string tokenOf (const ScopedDevService& service);

/** --artist, --output-dir, the extra arguments, then the files. */
juce::StringArray renderArgs (const juce::String& artist, const juce::File& output, const juce::Array<juce::File>& files,
                              const juce::StringArray& extra = {});

/** The lines of the text that satisfy the predicate. */
juce::StringArray linesWhere (const juce::String& text, const std::function<bool (const juce::String&)>& predicate);

/** Forgets the token that this or an earlier test stored in the sandbox. */
void forgetStoredToken();

/** The places of the lines in the text, in the order given; -1 for a missing one. */
std::vector<int> placesOf (const juce::String& text, std::initializer_list<const char*> lines);
} // namespace larkhelm::test
