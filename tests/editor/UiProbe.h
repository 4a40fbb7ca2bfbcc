#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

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

/** The user's keyboard and mouse on the test's X display, through the XTEST extension:
    keys go through the X server to the window that has the input focus, and the pointer
    really moves, as they do for a person. The libraries are loaded at run time, so that
    what links this needs no X headers or libraries of its own.
*/
class RealInput
{
public:
    enum class Key
    {
        tab,
        space,
        returnKey,
        escape,
        up,
        down,
        left,
        right
    };

    RealInput();
    ~RealInput();

    bool isOpen() const;

    /** Presses and releases the key, with Shift held around it when asked. */
    void press (Key, bool withShift = false);

    /** Types the text; lower-case letters, digits and '-' only. */
    void type (const juce::String&);

    /** Moves the pointer to the point of the screen. */
    void moveTo (juce::Point<int> screenPosition);

    /** Moves the pointer there and presses and releases the left button. */
    void clickAt (juce::Point<int> screenPosition);

private:
    void key (unsigned long keysym, bool down);
    void sync();

    struct Library;
    std::unique_ptr<Library> x;
};

/** Puts the window on the screen at (40, 40), where the X server's pointer (at the
    screen's centre) is not over it, and gives it the X input focus, as a click on it
    would. False when it did not get the focus.
*/
bool showWithKeyboard (juce::Component& window);
} // namespace larkhelm::test::ui
