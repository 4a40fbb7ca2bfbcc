#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm::devservice
{
/** The command line of larkhelm-devservice. */
struct ServiceOptions
{
    int port = 0; // 0: any free port
    juce::String token { "larkhelm-demo-token" };
    juce::File dataFolder; // none: a temporary folder, removed at exit
    juce::File tlsFolder;  // set: serve https with a test CA made there at start
    double jobSeconds = 2.0;
    int latencyMs = 0;          // every service answer waits this long before it is sent
    bool recordSecrets = false; // the request record keeps Authorization headers as sent
    bool watchStdin = false;
    bool showHelp = false;
    juce::String error; // set when the command line could not be read
};

ServiceOptions parseOptions (const juce::StringArray& arguments);

/** What --help prints: the options, the endpoints and the control endpoints. */
juce::String usageText();
} // namespace larkhelm::devservice
