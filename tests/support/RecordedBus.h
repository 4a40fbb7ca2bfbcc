#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm::test
{
/** Sends a signal named member over the bus until its monitor wrote it into log, so that
    everything sent before it is in the log too. (The first is sent again until the
    monitor, which starts listening in its own time, sees one.)
*/
bool markBus (const juce::String& address, const juce::File& log, const juce::String& member);

/** A D-Bus session bus of the test's own, with nothing to activate (so no keyring
    answers unless startKeyring() starts one), and a monitor that writes every message on
    it to a file.
*/
class RecordedBus
{
public:
    explicit RecordedBus (const juce::File& folder);
    ~RecordedBus();

    /** Sends a signal named member over the bus until the monitor wrote it, so that
        everything sent before it is in the log too.
    */
    bool mark (const juce::String& member) { return markBus (address, log, member); }

    /** The monitor's lines between two marks. */
    juce::StringArray linesBetween (const juce::String& from, const juce::String& to) const;

    /** Starts a GNOME keyring on this bus, unlocked, with its files in home; returns its
        process id once it answers on the bus, or 0. It ends with the bus.
    */
    int startKeyring (const juce::File& home);

    juce::String address;
    bool ready = false;
    juce::File log;

private:
    juce::ChildProcess daemon, monitor;
    int keyringPid = 0;
};

int countContaining (const juce::StringArray& lines, const juce::String& text);
} // namespace larkhelm::test
