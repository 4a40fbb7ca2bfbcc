#pragma once

#include "editor/LarkhelmProcessorEditor.h"
#include "processor/LarkhelmProcessor.h"
#include "support/HostedEditor.h"

namespace larkhelm::test
{
/** A processor with the editor a host would open for it. The editor goes first, as
    when a host closes the window, and the processor after it; a token stored meanwhile
    is removed again.
*/
class ScopedEditor
{
public:
    /** Stores the given token (an empty one removes it) before the editor opens, so
        that the editor starts as it would after an earlier run.
    */
    explicit ScopedEditor (const juce::String& storedToken = {});
    ~ScopedEditor();

    LarkhelmProcessor& processor() { return *owner; }
    LarkhelmProcessorEditor& editor() { return *window; }
    bool isOpen() const { return window != nullptr; }

    /** Closes the window; the processor stays. */
    void closeEditor();

    /** Opens a new window on the same processor, closing the current one first. */
    LarkhelmProcessorEditor& reopen();

    /** Puts the window on the (virtual) screen, for what needs a real window. */
    void showOnDesktop();

private:
    std::unique_ptr<LarkhelmProcessor> owner;
    HostedEditor<LarkhelmProcessorEditor> window;
};

/** The token the processor's settings hold now. */
juce::String storedToken (ScopedEditor&);
} // namespace larkhelm::test
