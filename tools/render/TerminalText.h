#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm
{
/** The text with each control character (C0, DEL and C1) written out as an escape:
    "\t", "\n" and "\r" by name, the others as "\x1b" or "\u009b". A file name, an artist
    name or a service's reason shown this way can neither move the cursor nor send the
    terminal a command, and the reader still sees that something odd is there.
*/
juce::String escapeControlCharacters (const juce::String& text);

/** Whether progress may be redrawn in place with cursor controls: only on a terminal
    whose TERM is set and is not "dumb".
*/
bool canRedrawProgress (bool messagesAreTerminal, const char* termVariable);
} // namespace larkhelm
