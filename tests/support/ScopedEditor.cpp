#include "support/ScopedEditor.h"

#include <dlfcn.h>

namespace larkhelm::test
{
namespace
{
int ignoreXError (void*, void*)
{
    return 0;
}

/** JUCE leaves X error handling to the host when it is not a stand-alone app, and Xlib's
    default handler ends the process. On an X server without a window manager JUCE asks
    for window-manager properties that do not exist, so do what a host does: note the
    error and go on.
*/
void installHostXErrorHandler()
{
    static const bool installed = []
    {
        // The same library JUCE loads for itself; it stays loaded for the process.
        auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY);

        if (x11 == nullptr)
            return false;

        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (auto* setHandler = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")))
            setHandler (ignoreXError);

        return true;
    }();

    juce::ignoreUnused (installed);
}
} // namespace

ScopedEditor::ScopedEditor (const juce::String& storedToken)
    : owner (std::make_unique<LarkhelmProcessor>())
{
    installHostXErrorHandler();
    owner->getSettings()->setValue ("token", storedToken);
    reopen();
}

ScopedEditor::~ScopedEditor()
{
    closeEditor();

    // Later tests start from a clean settings folder, as after a fresh installation.
    owner->getSettings()->setValue ("token", juce::String());
    owner.reset();
}

void ScopedEditor::closeEditor()
{
    window.reset();
}

LarkhelmProcessorEditor& ScopedEditor::reopen()
{
    closeEditor();

    // The same call a host makes, so that the processor knows its active editor.
    auto* created = owner->createEditorIfNeeded();
    window.reset (dynamic_cast<LarkhelmProcessorEditor*> (created));

    if (window == nullptr)
    {
        delete created;
        throw std::runtime_error ("the processor did not create a LarkhelmProcessorEditor");
    }

    return *window;
}

void ScopedEditor::showOnDesktop()
{
    window->setTopLeftPosition (40, 40);
    window->addToDesktop (0);
    window->setVisible (true);
}
} // namespace larkhelm::test
