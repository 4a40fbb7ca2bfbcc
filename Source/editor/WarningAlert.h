#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace larkhelm
{
/** Shows a warning alert with JUCE's single default button and returns at once.

    juce::AlertWindow::showMessageBoxAsync without a callback runs a modal loop when
    modal loops are permitted (as in this build), so it would block the caller until
    the user answers. Handing JUCE a callback that does nothing keeps it asynchronous.
*/
void showWarningAlert (const juce::String& title, const juce::String& message);

/** showWarningAlert() for any thread, a worker's included: the alert is posted to the
    message thread and shown there, after this returns.
*/
void postWarningAlert (const juce::String& title, const juce::String& message);
} // namespace larkhelm
