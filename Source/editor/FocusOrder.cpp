#include "editor/FocusOrder.h"

#include <algorithm>

FocusOrder::FocusOrder (Reachable reachableControls)
    : reachable (std::move (reachableControls))
{
}

juce::Component* FocusOrder::controlHolding (const std::vector<juce::Component*>& controls, juce::Component* component)
{
    // The innermost: the Record button lies inside the audio region, and is a control of its own.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (std::find (controls.begin(), controls.end(), c) != controls.end())
            return c;

    return nullptr;
}

juce::Component* FocusOrder::getDefaultComponent (juce::Component*)
{
    const auto controls = reachable();
    return controls.empty() ? nullptr : controls.front();
}

juce::Component* FocusOrder::getNextComponent (juce::Component* current)
{
    return step (current, 1);
}

juce::Component* FocusOrder::getPreviousComponent (juce::Component* current)
{
    return step (current, -1);
}

std::vector<juce::Component*> FocusOrder::getAllComponents (juce::Component*)
{
    return reachable();
}

juce::Component* FocusOrder::step (juce::Component* current, int direction)
{
    const auto controls = reachable();
    const auto iter = std::find (controls.begin(), controls.end(), controlHolding (controls, current));

    // From outside the order (the window itself, or a control that went away) the first
    // step lands on an end. At the far end there is no next one: JUCE then goes round to
    // the other end, through getAllComponents.
    if (iter == controls.end())
        return controls.empty() ? nullptr : direction > 0 ? controls.front()
                                                          : controls.back();

    const auto index = (int) std::distance (controls.begin(), iter) + direction;
    return juce::isPositiveAndBelow (index, (int) controls.size()) ? controls[(size_t) index] : nullptr;
}
