#pragma once

#include "look/LH_LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** What every window of the process draws with and is slow to make the first time: the
    desktop (the display's connection) and the controls' cursors, the typefaces (and with them the system's font list), JUCE's Unicode tables and the
    shaping of the window's text sizes, and the parsed wordmark. Made step by step on the
    message thread, ahead of the first window when an instance is activated (see
    WindowPreparation), or by that window itself; shared through a
    juce::SharedResourcePointer by the instances and windows, and ended with the last.
*/
class WindowResources final
{
public:
    WindowResources();
    ~WindowResources();

    /** Makes the next part not yet made; false when all of them are. Message thread only. */
    bool prepareNext();

    /** Makes every part not yet made. Message thread only. */
    void prepareAll();

    /** A copy of the wordmark, which is parsed once; makes every part not yet made.
        Message thread only.
    */
    std::unique_ptr<juce::Drawable> createWordmark();

    /** How many parts have been made. */
    int getNumPrepared() const noexcept { return numPrepared; }

    /** How many times the wordmark has been parsed since the process started. */
    static int getNumWordmarksParsed() noexcept;

    /** The number of parts. */
    static constexpr int numParts = 4;

private:
    void prepareDesktop();
    void prepareText();
    void parseWordmark();

    std::optional<juce::SharedResourcePointer<LH_LookAndFeel::Typefaces>> typefaces;
    std::vector<juce::MouseCursor> cursors;
    std::unique_ptr<juce::Drawable> wordmark;
    int numPrepared = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowResources)
};

/** Prepares the window resources of the process on the message thread, one part per
    message, after start() asks for it from any thread: so that a host's activation of an
    instance (prepareToPlay, on whatever thread the host calls it) makes the first window
    quick without holding the message thread for long, and a host that only creates and
    destroys the instance makes nothing. Whatever is pending when this object goes is
    dropped; destroy it on the message thread, or while holding its lock.
*/
class WindowPreparation final : private juce::AsyncUpdater
{
public:
    WindowPreparation();
    ~WindowPreparation() override;

    /** Asks for the resources to be prepared. Any thread; cheap after the first call. */
    void start();

    /** Whether start() was ever called: its work may be pending or running. */
    bool wasStarted() const noexcept { return started.load(); }

    /** Whether everything is prepared. Message thread only. */
    bool isDone() const noexcept { return done; }

private:
    void handleAsyncUpdate() override;

    std::atomic<bool> started { false };
    std::optional<juce::SharedResourcePointer<WindowResources>> resources;
    bool done = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowPreparation)
};
