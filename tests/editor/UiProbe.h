#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Ways for component tests to find and work what a user would see and press. */
namespace larkhelm::test::ui
{
/** Lets windows appear under a bare Xvfb. No window manager runs there, so some of the
    atoms JUCE reads (_NET_WM_STATE and others) do not exist, and Xlib's default error
    handler ends the process on the first BadAtom. JUCE's stand-alone apps install a
    handler that ignores such errors; this does the same for the test program. Call it
    before putting anything on the desktop; calling it again does nothing.
*/
void ignoreXErrors();

/** The first desktop window of the given type, or nullptr. */
template <typename ComponentType>
ComponentType* findOnDesktop()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = dynamic_cast<ComponentType*> (desktop.getComponent (i)))
            return c;

    return nullptr;
}

/** The first descendant of the given type (depth first) that matches, or nullptr. */
template <typename ComponentType>
ComponentType* findChild (juce::Component& parent, std::function<bool (ComponentType&)> matches = {})
{
    for (auto* child : parent.getChildren())
    {
        if (auto* c = dynamic_cast<ComponentType*> (child))
            if (! matches || matches (*c))
                return c;

        if (auto* found = findChild<ComponentType> (*child, matches))
            return found;
    }

    return nullptr;
}

/** Every descendant of the given type, depth first. */
template <typename ComponentType>
juce::Array<ComponentType*> findChildren (juce::Component& parent)
{
    juce::Array<ComponentType*> found;

    for (auto* child : parent.getChildren())
    {
        if (auto* c = dynamic_cast<ComponentType*> (child))
            found.add (c);

        found.addArray (findChildren<ComponentType> (*child));
    }

    return found;
}

/** Counts the change messages a broadcaster delivers. */
struct ChangeCounter final : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** Closes whatever modal windows (alerts, dialogs, menus) are open and lets them go. */
void dismissModalWindows();

/** A left-button press at the given position of the component. */
juce::MouseEvent pressAt (juce::Component&, juce::Point<float> position);
} // namespace larkhelm::test::ui
