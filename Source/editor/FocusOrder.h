#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** Tab and Shift+Tab through a window's controls in an order the window gives, reading
    order as a person sees it, leaving out what cannot be used now (hidden, disabled, or
    under an overlay that takes the mouse's clicks too).

    A control's own parts (the text field of a label being edited, say) count as the
    control: Tab from inside one goes on to the next control.
*/
class FocusOrder final : public juce::ComponentTraverser
{
public:
    /** The controls that can take the keyboard now, first to last. */
    using Reachable = std::function<std::vector<juce::Component*>()>;

    explicit FocusOrder (Reachable reachableControls);

    juce::Component* getDefaultComponent (juce::Component* parentComponent) override;
    juce::Component* getNextComponent (juce::Component* current) override;
    juce::Component* getPreviousComponent (juce::Component* current) override;
    std::vector<juce::Component*> getAllComponents (juce::Component* parentComponent) override;

    /** The control of the list that is, or holds, the component; nullptr for none. */
    static juce::Component* controlHolding (const std::vector<juce::Component*>&, juce::Component*);

private:
    juce::Component* step (juce::Component* current, int direction);

    Reachable reachable;
};
