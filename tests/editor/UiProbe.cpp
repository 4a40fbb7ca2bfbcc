/*
 * Gives UI tests simulated mouse events, real X11 keyboard and pointer input, and windows that
 * hold the keyboard focus. RealInput talks to the X server over a connection of its own, through
 * libraries loaded at run time; where these or a display are missing, its input calls do nothing
 * and isOpen() says so. showWithKeyboard must have succeeded before keys are sent, because the
 * server delivers them to whichever window has the focus.
 */
#include "editor/UiProbe.h"
#include "support/SandboxHome.h"

#include <dlfcn.h>

namespace larkhelm::test::ui
{
// Xlib's default handler ends the process on a protocol error; this one swallows the error. The
// static runs the lambda once per process, so later calls cost nothing but also do not reinstall
// the handler if other code replaces it.
void ignoreXErrors()
{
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

// Cancelling only asks the modal components to leave, and they do so through messages. The wait
// sees them gone, and the flush runs what their closing has posted.
void dismissModalWindows()
{
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 2000);
    flushMessages();
}

// Builds a single, undragged left press and sends nothing: the caller hands it to a mouse method.
// The position is relative to the component, which is both the receiver and the origin of the
// event.
juce::MouseEvent pressAt (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false };
}

//==============================================================================
struct RealInput::Library
{
    Library()
    {
        x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        xtst = ::dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);

        // The display stays null; whichever library did load is released by the destructor.
        if (x11 == nullptr || xtst == nullptr)
            return;

        openDisplay = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<CloseDisplay> (::dlsym (x11, "XCloseDisplay"));
        keysymToKeycode = reinterpret_cast<KeysymToKeycode> (::dlsym (x11, "XKeysymToKeycode"));
        syncDisplay = reinterpret_cast<Sync> (::dlsym (x11, "XSync"));
        fakeKey = reinterpret_cast<FakeKey> (::dlsym (xtst, "XTestFakeKeyEvent"));
        fakeMotion = reinterpret_cast<FakeMotion> (::dlsym (xtst, "XTestFakeMotionEvent"));
        fakeButton = reinterpret_cast<FakeButton> (::dlsym (xtst, "XTestFakeButtonEvent"));

        if (openDisplay != nullptr && closeDisplay != nullptr && keysymToKeycode != nullptr && syncDisplay != nullptr
            && fakeKey != nullptr && fakeMotion != nullptr && fakeButton != nullptr)
            display = openDisplay (nullptr);
    }

    ~Library()
    {
        // The connection closes while its code is still loaded. libXtst is built on libX11, so it
        // is unloaded first.
        if (display != nullptr)
            closeDisplay (display);

        if (xtst != nullptr)
            ::dlclose (xtst);

        if (x11 != nullptr)
            ::dlclose (x11);
    }

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    using KeysymToKeycode = unsigned char (*) (void*, unsigned long);
    using Sync = int (*) (void*, int);
    using FakeKey = int (*) (void*, unsigned int, int, unsigned long);
    using FakeMotion = int (*) (void*, int, int, int, unsigned long);
    using FakeButton = int (*) (void*, unsigned int, int, unsigned long);

    void* x11 = nullptr;
    void* xtst = nullptr;
    void* display = nullptr;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    KeysymToKeycode keysymToKeycode = nullptr;
    Sync syncDisplay = nullptr;
    FakeKey fakeKey = nullptr;
    FakeMotion fakeMotion = nullptr;
    FakeButton fakeButton = nullptr;
};

RealInput::RealInput() : x (std::make_unique<Library>()) {}

// Defined here because unique_ptr needs the complete Library to delete it, and the type is
// completed only in this file.
RealInput::~RealInput() = default;

bool RealInput::isOpen() const
{
    return x->display != nullptr;
}

void RealInput::sync()
{
    // The server has the events once this returns; the window's process reads them next.
    x->syncDisplay (x->display, 0);
}

// Sends the physical key that carries the keysym in the current layout, without any shift it might
// need: 'A' presses the same key as 'a' and arrives in lower case. The display is not checked
// here, so callers do that first.
void RealInput::key (unsigned long keysym, bool down)
{
    x->fakeKey (x->display, x->keysymToKeycode (x->display, keysym), down ? 1 : 0, 0);
}

// Shift encloses the key as on a keyboard: Shift+Tab sends shift down, tab down, tab up, shift up.
// One sync at the end sends them all.
void RealInput::press (Key which, bool withShift)
{
    if (! isOpen())
        return;

    // X keysyms, as <X11/keysym.h> names them.
    const auto keysym = [which]() -> unsigned long {
        switch (which)
        {
            case Key::tab: return 0xff09;
            case Key::space: return 0x20;
            case Key::returnKey: return 0xff0d;
            case Key::escape: return 0xff1b;
            case Key::left: return 0xff51;
            case Key::up: return 0xff52;
            case Key::right: return 0xff53;
            case Key::down: return 0xff54;
        }

        return 0;
    }();

    constexpr unsigned long shiftLeft = 0xffe1;

    if (withShift)
        key (shiftLeft, true);

    key (keysym, true);
    key (keysym, false);

    if (withShift)
        key (shiftLeft, false);

    sync();
}

void RealInput::type (const juce::String& text)
{
    if (! isOpen())
        return;

    // Lower-case letters, digits and '-' are their own keysyms.
    for (const auto c : text)
    {
        // The character code serves as the keysym, such as 0x61 for 'a' and 0x2d for '-'.
        key ((unsigned long) c, true);
        key ((unsigned long) c, false);
    }

    sync();
}

void RealInput::moveTo (juce::Point<int> screenPosition)
{
    if (! isOpen())
        return;

    // Screen -1 means the one the pointer is on, and the position is absolute.
    x->fakeMotion (x->display, -1, screenPosition.x, screenPosition.y, 0);
    sync();
}

void RealInput::clickAt (juce::Point<int> screenPosition)
{
    if (! isOpen())
        return;

    // The pointer has to arrive before button 1, the left one, goes down, or the press would land
    // at its old place. Each stage is synced for that reason.
    moveTo (screenPosition);
    x->fakeButton (x->display, 1, 1, 0);
    sync();
    x->fakeButton (x->display, 1, 0, 0);
    sync();
}

// Returns true only when the window's peer has the focus and the component or one of its children
// has it inside JUCE. Callers should check this, since the keys would otherwise go elsewhere.
bool showWithKeyboard (juce::Component& window)
{
    // Comes first, because asking for the focus too early makes the server report an error.
    ignoreXErrors();
    window.setTopLeftPosition (40, 40);
    window.addToDesktop (0);
    window.setVisible (true);

    // Mapped first: the X server gives the focus only to a window that is viewable.
    runUntil ([&] { return window.isShowing(); }, 3000);
    pumpMessages (50);
    window.grabKeyboardFocus();
    return runUntil ([&] {
        // Asks again on every round, since the server or a window manager may ignore the first
        // request.
        if (auto* peer = window.getPeer(); peer != nullptr && ! peer->isFocused())
            window.grabKeyboardFocus();

        return window.getPeer() != nullptr && window.getPeer()->isFocused() && window.hasKeyboardFocus (true);
    },
                     3000);
}
} // namespace larkhelm::test::ui
