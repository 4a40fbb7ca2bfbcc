#pragma once

#include "editor/LarkhelmProcessorEditor.h"

namespace larkhelm::test
{
/** The main screen: artist, take, pitch and "Process Audio" shown, the token entry hidden. */
bool showsMainControls (LarkhelmProcessorEditor&);

/** The token entry: the token field and its button shown, every main control hidden. */
bool showsTokenEntry (LarkhelmProcessorEditor&);
} // namespace larkhelm::test
