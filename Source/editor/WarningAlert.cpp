/*
 * Opens warning alerts without blocking; the posting variant copies both strings into its message,
 * so the caller's own may be gone by the time it runs.
 */
#include "editor/WarningAlert.h"

namespace larkhelm
{
void showWarningAlert (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, {}, nullptr,
                                            juce::ModalCallbackFunction::create ([] (int) {}));
}

void postWarningAlert (const juce::String& title, const juce::String& message)
{
    juce::MessageManager::callAsync ([title, message] { showWarningAlert (title, message); });
}
} // namespace larkhelm
