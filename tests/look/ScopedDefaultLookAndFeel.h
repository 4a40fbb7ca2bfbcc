#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace larkhelm::test
{
/** Makes a look-and-feel the process default for one test, then goes back to JUCE's
    own and forgets the typefaces resolved meanwhile, so later tests start clean.
    The look-and-feel itself is left to JUCE's shutdown, as the editor does.
*/
struct ScopedDefaultLookAndFeel
{
    explicit ScopedDefaultLookAndFeel (juce::LookAndFeel* lf)
    {
        juce::Desktop::getInstance().setDefaultLookAndFeel (lf);
        juce::Typeface::clearTypefaceCache();
    }

    ~ScopedDefaultLookAndFeel()
    {
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    JUCE_DECLARE_NON_COPYABLE (ScopedDefaultLookAndFeel)
};
} // namespace larkhelm::test
