/*
 * Finds, reads and closes the alert windows on the desktop for tests. Nothing is kept between
 * calls: the windows are looked up afresh through alertWindows(), and a returned pointer is usable
 * only while its window exists.
 */
#include "support/Alerts.h"
#include "support/SandboxHome.h"

namespace larkhelm::test
{
juce::Array<juce::AlertWindow*> alertWindows()
{
    juce::Array<juce::AlertWindow*> found;
    auto& desktop = juce::Desktop::getInstance();

    // The desktop keeps its windows back to front.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            found.add (alert);

    return found;
}

juce::AlertWindow* waitForAlertWindow (int timeoutMs)
{
    // The result of the wait is not needed: if no window came, the list below is empty and gives
    // nullptr.
    runUntil ([] { return ! alertWindows().isEmpty(); }, timeoutMs);
    const auto found = alertWindows();
    return found.isEmpty() ? nullptr : found.getFirst();
}

ShownAlert readAlert (const juce::AlertWindow& alert)
{
    // The window keeps its message only in its accessible description: "title. message".
    const auto title = alert.getName();
    juce::StringArray buttons;

    for (int i = 0; i < alert.getNumButtons(); ++i)
        buttons.add (alert.getButton (i)->getButtonText());

    // A title "Error" with the description "Error. Disk full" gives "Disk full"; without that
    // separator the message is empty.
    return { title, alert.getDescription().fromFirstOccurrenceOf (title + ". ", false, false), buttons, alert.getAlertType() };
}

ShownAlert waitForShownAlert (int timeoutMs)
{
    if (auto* alert = waitForAlertWindow (timeoutMs))
        return readAlert (*alert);

    return {};
}

void dismissAlerts()
{
    // Alerts posted from other threads may still be on their way.
    flushMessages();

    // Closing takes effect once messages run, and another alert may come up meanwhile, so this
    // repeats, for ten rounds at most.
    for (int attempt = 0; attempt < 10 && ! alertWindows().isEmpty(); ++attempt)
    {
        for (auto* alert : alertWindows())
            alert->exitModalState (0);

        flushMessages();
    }
}

juce::StringArray alertTexts()
{
    juce::StringArray texts;

    for (auto* alert : alertWindows())
    {
        const auto shown = readAlert (*alert);
        texts.add (shown.title + ": " + shown.message);
    }

    return texts;
}
} // namespace larkhelm::test
