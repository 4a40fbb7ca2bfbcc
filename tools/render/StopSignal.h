#pragma once

namespace larkhelm
{
/** SIGINT, SIGTERM, SIGHUP and SIGPIPE only note the signal in a lock-free atomic, which
    normal threads read: nothing of JUCE, no allocation and no lock runs inside the
    handler. From the first of them on, a further SIGINT has its default action again,
    so a second Ctrl-C ends the program at once.
*/
void installStopSignalHandlers();

/** True once a stop signal has arrived. A SIGPIPE counts only when standard output or
    error has really lost its reader (as with "| head"); one from anywhere else is
    forgotten. Any thread.
*/
bool stopSignalReceived();

/** The stop signal that arrived first (as stopSignalReceived counts them), or 0. */
int receivedStopSignal();

/** Ends the process by the signal, with its default action, so that the shell sees a
    death by that signal (and a loop of the shell's stops on Ctrl-C). Returns only if the
    signal does not end the process, which its default action always does.
*/
void endBySignal (int signalNumber);
} // namespace larkhelm
