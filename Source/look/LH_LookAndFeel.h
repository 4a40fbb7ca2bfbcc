#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Sets every text of the process in the embedded Inter Regular typeface. Installed
    as the process-wide default by each editor and deleted only at JUCE's shutdown.
*/
class LH_LookAndFeel final : public juce::LookAndFeel_V4,
                             public juce::DeletedAtShutdown
{
public:
    /** The embedded typefaces, shared by every look-and-feel object of the process. */
    struct Typefaces
    {
        Typefaces();
        ~Typefaces();

        juce::Typeface::Ptr regular;
        juce::Typeface::Ptr bold;

        /** How many times the typefaces have been built since the process started. */
        static int getNumCreated() noexcept;

        JUCE_DECLARE_NON_COPYABLE (Typefaces)
    };

    LH_LookAndFeel();
    ~LH_LookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    int getDefaultMenuBarHeight() override;

    /** The keyboard's focus: a rounded lavender line just outside the focused control,
        bright against the window's purples and the magenta of "Process Audio".
    */
    std::unique_ptr<juce::FocusOutline> createFocusOutlineForComponent (juce::Component&) override;

    /** How far outside the control the outline lies, and how thick it is. */
    static constexpr int focusOutlineGap = 3;
    static constexpr float focusOutlineThickness = 2.0f;

    juce::SharedResourcePointer<Typefaces> typefaces;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LH_LookAndFeel)
};
