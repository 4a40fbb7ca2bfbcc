#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace larkhelm::test
{
/** What an alert window shows. */
struct ShownAlert
{
    juce::String title, message;
    juce::StringArray buttons;
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
};

/** The alert windows on the desktop, front first. */
juce::Array<juce::AlertWindow*> alertWindows();

/** Waits for an alert window to appear (for up to the time given) and returns the
    front one, or nullptr when none shows up.
*/
juce::AlertWindow* waitForAlertWindow (int timeoutMs = 2000);

/** Reads the title, message, buttons and icon of an alert window. */
ShownAlert readAlert (const juce::AlertWindow&);

/** Waits for an alert window to appear and reads the front one; empty when none shows up. */
ShownAlert waitForShownAlert (int timeoutMs = 2000);

/** Lets alerts already posted arrive, then closes every alert window on the desktop and
    lets them go.
*/
void dismissAlerts();

/** Titles and messages of the alerts on the desktop, front first, as "title: message" lines. */
juce::StringArray alertTexts();
} // namespace larkhelm::test
