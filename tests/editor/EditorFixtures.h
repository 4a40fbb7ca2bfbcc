#pragma once

#include "editor/LarkhelmProcessorEditor.h"
#include "support/TestAudio.h"

namespace larkhelm::test
{
/** Puts a model list with one record per name into the editor's catalogue, as a
    catalogue answer would, without asking a service.
*/
void giveCatalogue (LarkhelmProcessorEditor&, const juce::StringArray& artistNames);

/** Makes the window's session hold token, as an accepted catalogue answer (an empty
    model list) does.
*/
void holdToken (LarkhelmProcessorEditor&, const juce::String& token);

/** Chooses the artist at the index the way the artist popup reports a choice, and lets
    the change message arrive.
*/
void chooseArtist (LarkhelmProcessorEditor&, int index);

/** Loads the file into the selection region as a dialog or a drop would, and lets the
    change message arrive.
*/
void chooseFile (LarkhelmProcessorEditor&, const juce::File&);

/** Clicks the button the way JUCE delivers a click, and lets it arrive. */
void click (juce::Button&);

/** Puts a program named xdg-open first on PATH that records what it was asked to open,
    so that tests see what would reach the browser or the file manager. PATH is restored
    when this goes out of scope.
*/
class ScopedOpenRecorder
{
public:
    ScopedOpenRecorder();
    ~ScopedOpenRecorder();

    /** The arguments of the launches so far, one line per launch; waits up to the
        given time for at least `expected` launches.
    */
    juce::StringArray launches (int expected = 1, int timeoutMs = 3000) const;

private:
    juce::File folder, record;
    juce::String previousPath;
};
} // namespace larkhelm::test
