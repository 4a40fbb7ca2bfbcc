#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The window's tooltips, with a tooltip window that exists only while the mouse is over
    one of the watched components.

    JUCE's tooltip window looks at the mouse eight times a second for as long as it
    exists, and has the desktop look ten times a second more: kept for the window's
    whole life, it woke an idle window eighteen times a second with nobody there. Made on the mouse's arrival and let go once it has left, it costs
    nothing while the mouse is elsewhere, and shows the same tips after the same delay.
*/
class HoverTooltips final : private juce::MouseListener,
                            private juce::AsyncUpdater
{
public:
    explicit HoverTooltips (int millisecondsBeforeTipAppears);
    ~HoverTooltips() override;

    /** Shows the tooltips of this component and its children while the mouse is over them. */
    void watch (juce::Component&);
    void unwatch (juce::Component&);

    /** The tooltip window while the mouse is over a watched component, else nullptr. */
    juce::TooltipWindow* getWindow() const noexcept { return window.get(); }

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void handleAsyncUpdate() override;

    const int delayMs;
    juce::Array<juce::Component::SafePointer<juce::Component>> watched;
    std::unique_ptr<juce::TooltipWindow> window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoverTooltips)
};
