#include "support/ScopedEditor.h"

namespace larkhelm::test
{
ScopedEditor::ScopedEditor (const juce::String& storedToken)
    : owner (std::make_unique<LarkhelmProcessor>())
{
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
        EditorCloser() (created);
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

juce::String storedToken (ScopedEditor& scoped)
{
    return scoped.processor().getSettings()->getValue ("token");
}
} // namespace larkhelm::test
