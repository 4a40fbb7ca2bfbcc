/*
 * Looks at the X server's screen directly, over a connection that each query opens and closes for
 * itself. Two grabs from grabScreen can be handed to differingPixels to see what changed between
 * them.
 */
#include "ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace larkhelm::host
{
juce::Image grabScreen (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    XSync (display, False);
    // Reading the root window includes the windows lying on it. The area must be wholly on the
    // screen, or X reports an error instead of returning pixels.
    auto* grabbed = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned int) area.getWidth(),
                               (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
    juce::Image image;

    if (grabbed != nullptr)
    {
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

        for (int y = 0; y < area.getHeight(); ++y)
        {
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (grabbed, x, y);
                // Takes the pixel as 0xRRGGBB: 0x280038 gives red 0x28, green 0x00 and blue 0x38.
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff)));
            }
        }

        XDestroyImage (grabbed);
    }

    XCloseDisplay (display);
    return image;
}

int shownTopLevelWindows()
{
    auto* display = XOpenDisplay (nullptr);

    // Keeps an unreadable display apart from a screen with 0 windows.
    if (display == nullptr)
        return -1;

    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    int shown = 0;

    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes;

            // A window may close after the tree was read; its attributes then cannot be fetched
            // and it is not counted.
            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                ++shown;
        }

        XFree (children);
    }

    XCloseDisplay (display);
    return shown;
}

int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;

    // Pixels outside an image read as transparent, so two invalid images show no difference: check
    // the grabs first.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y);

    return count;
}
} // namespace larkhelm::host
