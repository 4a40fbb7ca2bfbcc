/*
 * Helpers that let component tests work with real windows: they keep X protocol errors from ending
 * the process, clear open modal windows and build mouse events by hand.
 */
#include "editor/UiProbe.h"
#include "support/SandboxHome.h"

#include <dlfcn.h>

namespace larkhelm::test::ui
{
void ignoreXErrors()
{
    // The static's initialiser runs once, so later calls do nothing, and a failed lookup is not
    // tried again.
    [[maybe_unused]] static const bool installed = [] {
        using ErrorHandler = int (*) (void*, void*);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

        // The library stays loaded for the life of the process, as JUCE keeps it too.
        auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY);
        auto* set = x11 != nullptr ? reinterpret_cast<SetErrorHandler> (::dlsym (x11, "XSetErrorHandler")) : nullptr;

        if (set == nullptr)
            return false;

        set ([] (void*, void*) { return 0; });
        return true;
    }();
}

void dismissModalWindows()
{
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    // The wait gives up after two seconds even if a modal window remains, and its result is not
    // passed on.
    runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 2000);
    flushMessages();
}

juce::MouseEvent pressAt (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    // Current and mouse-down position and time are the same, with one click and no drag, as at the
    // moment of a press.
    return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false };
}
} // namespace larkhelm::test::ui
