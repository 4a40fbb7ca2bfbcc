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

    /** Where JUCE puts a tip (beside the pointer), moved off the component under the
        mouse: a tip window lying over the control it describes would take the click
        that a user aims at the control. On X11 a window that ignores clicks does not
        pass them to the window below it but to the desktop, so such a click does nothing.
    */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea) override;

    /** The tip's bounds, off the area it must not cover: below it, or above it when there
        is no room below within the parent area.
    */
    static juce::Rectangle<int> moveTipOff (juce::Rectangle<int> tip, juce::Rectangle<int> keepClear, juce::Rectangle<int> parentArea);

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
