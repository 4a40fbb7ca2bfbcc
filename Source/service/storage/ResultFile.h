#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace larkhelm
{
/** The text cut to at most maxBytes of UTF-8, on a character boundary. */
juce::String limitUtf8Bytes (const juce::String& text, size_t maxBytes);

/** The folder that receives converted files: the child "Larkhelm" of the user's desktop
    folder (see userDesktopFolder()) when that folder exists, else of the home folder.
    A desktop folder that is not there is never made: a session without one has none
    on purpose, and a folder made there would show nowhere.
*/
juce::File resultFolder();

/** True when resultFolder() lies in the desktop folder, false when there is none and it
    lies in the home folder.
*/
bool resultsGoToDesktop();

/** One line that says where results go, for the window and the command: "Results go to
    ~/Desktop/Larkhelm" (the folder, with "~" for the home folder), or, without a desktop
    folder, "Results go to ~/Larkhelm (there is no desktop folder)".
*/
juce::String describeResultFolder();

/** The name a converted file gets: the input's name without its extension, then the
    artist's name in brackets, then ".wav". Path separators and ":" are taken out, so
    that the file always lies directly in the result folder, and so are control
    characters and bidirectional marks, overrides and isolates. The name is at most 200
    bytes of UTF-8, cut on a character boundary with ".wav" kept.
*/
juce::String resultFileName (const juce::File& input, const juce::String& artistName);

/** Prepares the result folder and picks the file a result is written to, never one that
    exists already: resultFileName(), or when that exists, its name followed by "(2)",
    "(3)" and so on before ".wav". The folder is created when nothing stands at its place;
    a plain file there is left alone, and the target beneath it then cannot be written.
*/
juce::File chooseResultTarget (const juce::File& input, const juce::String& artistName, const juce::File& folder = resultFolder());

/** The name of the series that follows target when it is taken: target itself for
    number 1, then its name followed by "(2)", "(3)" and so on before ".wav", cut so that
    it stays within the file system's 255 bytes.
*/
juce::File numberedResultFile (const juce::File& target, juce::int64 number);

/** Removes the hidden partial files (".<name>.part-<hex>") in folder, and with recursive
    in the folders below it too, that are older than maxAge: what a download that was
    killed left behind. Symbolic links are neither followed nor removed.
*/
void removeStalePartials (const juce::File& folder, juce::RelativeTime maxAge = juce::RelativeTime::days (1), bool recursive = false);

} // namespace larkhelm
