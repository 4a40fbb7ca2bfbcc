#include "editor/UiProbe.h"
#include "support/SandboxHome.h"

#include <dlfcn.h>

namespace larkhelm::test::ui
{
void ignoreXErrors()
{
    [[maybe_unused]] static const bool installed = []
    {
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

ShownAlert waitForAlert (int timeoutMs)
{
    juce::AlertWindow* alert = nullptr;
    runUntil ([&] { return (alert = findOnDesktop<juce::AlertWindow>()) != nullptr; }, timeoutMs);

    if (alert == nullptr)
        return {};

    // The window describes itself as "<title>. <message>" for screen readers.
    const auto title = alert->getName();
    juce::StringArray buttons;

    for (int i = 0; i < alert->getNumButtons(); ++i)
        buttons.add (alert->getButton (i)->getButtonText());

    return { title, alert->getDescription().fromFirstOccurrenceOf (title + ". ", false, false), buttons, alert->getAlertType() };
}

void dismissModalWindows()
{
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 2000);
    flushMessages();
}

juce::MouseEvent pressAt (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false };
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            n += std::abs (c.getRed() - colour.getRed()) <= tolerance
                 && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                 && std::abs (c.getBlue() - colour.getBlue()) <= tolerance;
        }
    }

    return n;
}
} // namespace larkhelm::test::ui
