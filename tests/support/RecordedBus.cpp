/*
 * Runs a private D-Bus session for a test and records its traffic as text that can be searched.
 * The constructor starts the bus daemon, reads the address it prints, starts a monitor that writes
 * to the log, then sends a first mark; ready turns true only when that mark shows up in the log.
 * Marks are signals whose names delimit stretches of the log, so a test sends one before and one
 * after the work it examines and reads the lines between. The waits run the message loop, so
 * queued messages are delivered meanwhile.
 */
#include "support/RecordedBus.h"

#include "support/SandboxHome.h"

#include <csignal>

namespace larkhelm::test
{
// The name must not be in the log yet, even as the start of a longer one: the check is a plain
// text search, so an earlier match would end the wait before the new signal is written.
bool markBus (const juce::String& address, const juce::File& log, const juce::String& member)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        juce::ChildProcess send;
        if (! send.start (juce::StringArray { "dbus-send", "--bus=" + address, "--type=signal",
                                              "/org/larkhelm/Test", "org.larkhelm.Test." + member }))
            return false;

        send.waitForProcessToFinish (10000);

        // Each attempt gives the log 200 ms, so 100 attempts wait about 20 seconds in all, plus
        // the time the sends take.
        if (runUntil ([&] { return log.loadFileAsString().contains ("member=" + member); }, 200))
            return true;
    }

    return false;
}

RecordedBus::RecordedBus (const juce::File& folder)
    : log (folder.getChildFile ("bus.log"))
{
    const auto config = folder.getChildFile ("bus.conf");
    config.replaceWithText ("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                            "<busconfig>\n"
                            "  <type>session</type>\n"
                            "  <listen>unix:path="
                            + folder.getChildFile ("bus").getFullPathName() + "</listen>\n"
                                                                              "  <auth>EXTERNAL</auth>\n"
                                                                              "  <policy context=\"default\">\n"
                                                                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                                                              "    <allow eavesdrop=\"true\"/>\n"
                                                                              "    <allow own=\"*\"/>\n"
                                                                              "  </policy>\n"
                                                                              "</busconfig>\n");

    // Without forking, the daemon stays the direct child that kill() reaches, and its address
    // arrives on the output read below.
    if (! daemon.start (juce::StringArray { "dbus-daemon", "--config-file=" + config.getFullPathName(),
                                            "--nofork", "--print-address=1" }))
        return;

    char c = 0;
    while (daemon.readProcessOutput (&c, 1) == 1 && c != '\n')
        address << c;

    if (address.isEmpty())
        return;

    // The shell is there for the redirection; exec replaces it with the monitor, so that kill()
    // ends the monitor itself.
    const auto script = "exec dbus-monitor --address " + address.quoted ('\'') + " > " + log.getFullPathName().quoted ('\'') + " 2>&1";
    if (! monitor.start (juce::StringArray { "/bin/sh", "-c", script }))
        return;

    ready = mark ("Begin");
}

RecordedBus::~RecordedBus()
{
    // A keyring left stopped by a failed test would not hear its bus go.
    if (keyringPid > 0)
    {
        ::kill (keyringPid, SIGCONT);
        ::kill (keyringPid, SIGTERM);
    }

    monitor.kill();
    daemon.kill();
}

juce::StringArray RecordedBus::linesBetween (const juce::String& from, const juce::String& to) const
{
    // With no "from" mark the result is empty; with no "to" mark it runs to the end of the log.
    // The first and last lines are the remains of the marks' own lines.
    const auto text = log.loadFileAsString()
                          .fromFirstOccurrenceOf ("member=" + from, false, false)
                          .upToFirstOccurrenceOf ("member=" + to, false, false);
    return juce::StringArray::fromLines (text);
}

int RecordedBus::startKeyring (const juce::File& home)
{
    if (! ready || ! home.createDirectory().wasOk())
        return 0;

    const auto script = "echo -n larkhelm | env DBUS_SESSION_BUS_ADDRESS=" + address.quoted ('\'')
                      + " HOME=" + home.getFullPathName().quoted ('\'') + " XDG_RUNTIME_DIR=" + home.getFullPathName().quoted ('\'')
                      + " XDG_DATA_HOME=" + home.getChildFile (".local/share").getFullPathName().quoted ('\'')
                      + " gnome-keyring-daemon --unlock --components=secrets --daemonize > /dev/null";
    juce::ChildProcess start;
    if (! start.start (juce::StringArray { "/bin/sh", "-c", script }) || ! start.waitForProcessToFinish (20000))
        return 0;

    // It takes its name on the bus a little after the start returns.
    int pid = 0;
    // The keyring detaches from the shell that started it, so its process id comes from the bus. A
    // reply holding "uint32 4242" gives 4242; one without "uint32 " gives 0 and the question is
    // asked again.
    runUntil ([&] {
        juce::ChildProcess ask;
        if (! ask.start (juce::StringArray { "dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
                                             "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                             "string:org.freedesktop.secrets" }))
            return false;

        const auto answer = ask.readAllProcessOutput();
        pid = answer.fromFirstOccurrenceOf ("uint32 ", false, false).trim().getIntValue();
        return pid > 0;
    },
              20000);

    keyringPid = pid;
    return pid;
}

int countContaining (const juce::StringArray& lines, const juce::String& text)
{
    int n = 0;
    for (const auto& line : lines)
        n += line.contains (text) ? 1 : 0;
    return n;
}
} // namespace larkhelm::test
