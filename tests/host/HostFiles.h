#pragma once

#include <juce_graphics/juce_graphics.h>

namespace larkhelm::host
{
/** Where the window's controls sit, in its own coordinates (a 500 x 540 window): the
    artist chooser (20, 110, 460 x 45), the first row of its popup (60 px high, just
    below the chooser), the audio file region (20, 159, 460 x 135), the pitch slider
    (18, 416, 464 x 22, where +3 lies at x 305) and "Process Audio" (20, 442, 460 x 45).
*/
namespace windowPoint
{
inline const juce::Point<int> chooserCentre { 250, 132 };
inline const juce::Point<int> firstRowName { 120, 187 };
inline const juce::Point<int> fileRegionCentre { 250, 226 };
inline const juce::Point<int> pitchPlusThree { 305, 427 };
inline const juce::Point<int> processButtonCentre { 250, 464 };
} // namespace windowPoint

/** Where the plug-in puts its results: "Larkhelm" on the sandbox's desktop. */
juce::File resultFolder();

/** The file chooser's dialog program, answering with the given file as a user would.
    The plug-in's JUCE looks for zenity on PATH, so this one goes first on it.
*/
class ScopedChooserAnswer
{
public:
    explicit ScopedChooserAnswer (const juce::File& answer);
    ~ScopedChooserAnswer();

private:
    juce::File folder;
    juce::String previousPath;
};
} // namespace larkhelm::host
