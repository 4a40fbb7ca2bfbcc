/*
 * Starts the local conversion service from the command line, prints how to reach it and waits for
 * a stop signal. Signals are blocked first, then options are parsed, and only then are JUCE and
 * the service started. Ctrl+C, a termination request and a closed standard input all end in the
 * same sigwait, after which the service is destroyed before JUCE shuts down. The exit code is 0
 * after a normal run or help, 1 when starting fails and 2 for bad options.
 */
#include "DevService.h"

#include "Artists.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

using namespace larkhelm::devservice;

namespace
{
// Ends the service when the process that started it goes away and its pipe closes.
void watchStandardInput()
{
    std::thread ([] {
        char buffer[256];

        // The input is discarded; only its end or a read error matters. The SIGTERM sent then is
        // blocked in every thread, so it stays pending until sigwait takes it, even if the input
        // closes before main gets there.
        while (::read (STDIN_FILENO, buffer, sizeof (buffer)) > 0)
        {
        }

        ::kill (::getpid(), SIGTERM);
    })
        .detach();
}

void printWelcome (const DevService& service)
{
    juce::StringArray artists;

    for (const auto& artist : demoArtists())
        artists.add (artist.name);

    const auto base = service.baseUrl() + "/";
    std::cout << "LISTENING " << service.port() << " " << service.controlSecret() << "\n";

    if (service.authorityFile() != juce::File())
        std::cout << "CA " << service.authorityFile().getFullPathName() << "\n";

    // The trailing space lets this text stand directly before the next variable in the printed
    // command, and it is empty when there is no authority file.
    const auto trust = service.authorityFile() != juce::File() ? "LARKHELM_CA_FILE=" + service.authorityFile().getFullPathName() + " " : juce::String();

    std::cout << "Larkhelm local conversion service\n"
              << "  web base URL:  " << base << "\n"
              << "  upload URL:    " << base << "v1/upload-infer/\n"
              << "  token:         " << service.token() << "\n"
              << "  artists:       " << artists.joinIntoString (", ") << "\n"
              << "  data folder:   " << service.dataFolder().getFullPathName() << "\n"
              << "Run the app against it with\n"
              << "  " << trust << "LARKHELM_WEB_BASE_URL=" << base << " LARKHELM_UPLOAD_URL=" << base << "v1/upload-infer/ <app>\n"
              << "and paste the token. Stop with Ctrl+C." << std::endl;
}
} // namespace

int main (int argc, char* argv[])
{
    // Signals are taken by sigwait below, so every thread started later must block them.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    sigaddset (&stopSignals, SIGHUP);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection that the client has closed would otherwise end the process; now the
    // write fails with an error instead.
    std::signal (SIGPIPE, SIG_IGN);

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto options = parseOptions (arguments);

    if (options.showHelp)
    {
        std::cout << usageText() << std::flush;
        return 0;
    }

    if (options.error.isNotEmpty())
    {
        std::cerr << "larkhelm-devservice: " << options.error << "\n\n"
                  << usageText() << std::flush;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    int exitCode = 0;

    {
        // The inner scope destroys the service while JUCE is still initialised and before
        // deleteAll runs.
        DevService service (options);

        if (const auto error = service.start(); error.isNotEmpty())
        {
            std::cerr << "larkhelm-devservice: " << error << std::endl;
            exitCode = 1;
        }
        else
        {
            printWelcome (service);

            if (options.watchStdin)
                watchStandardInput();

            int received = 0;
            // Which signal arrived makes no difference, so the number is not looked at.
            sigwait (&stopSignals, &received);
        }
    }

    juce::DeletedAtShutdown::deleteAll();
    return exitCode;
}
