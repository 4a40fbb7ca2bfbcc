#include "editor/HoverTooltips.h"

HoverTooltips::HoverTooltips (int millisecondsBeforeTipAppears)
    : delayMs (millisecondsBeforeTipAppears)
{
}

HoverTooltips::~HoverTooltips()
{
    for (auto& component : watched)
        if (component != nullptr)
            component->removeMouseListener (this);
}

void HoverTooltips::watch (juce::Component& component)
{
    component.addMouseListener (this, true);
    watched.add (&component);
}

void HoverTooltips::unwatch (juce::Component& component)
{
    component.removeMouseListener (this);
    watched.removeAllInstancesOf (&component);
}

void HoverTooltips::mouseEnter (const juce::MouseEvent&)
{
    // No parent: the tip shows above everything, the artist popup's rows included.
    if (window == nullptr)
        window = std::make_unique<juce::TooltipWindow> (nullptr, delayMs);
}

void HoverTooltips::mouseExit (const juce::MouseEvent&)
{
    // Moving from one child to the next is an exit and an enter: only once the events of
    // the move are through is it known whether the mouse has left for good.
    triggerAsyncUpdate();
}

void HoverTooltips::handleAsyncUpdate()
{
    for (auto& component : watched)
        if (component != nullptr && component->isMouseOver (true))
            return;

    window.reset();
}
