#pragma once

namespace larkhelm
{
/** SIGINT and SIGTERM only set a flag, which the message thread reads: nothing of JUCE,
    no allocation and no lock runs inside the handler.
*/
void installStopSignalHandlers();

/** True once SIGINT or SIGTERM has arrived. Any thread. */
bool stopSignalReceived();
} // namespace larkhelm
