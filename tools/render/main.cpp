// larkhelm-render: renders audio files from the command line with the plug-in's own
// render job, catalogue request, token store and file checks.

#include "ArtistChoice.h"
#include "BatchRunner.h"
#include "RenderArguments.h"
#include "StopSignal.h"
#include "TokenChoice.h"

#include "catalogue/CatalogueFetch.h"
#include "catalogue/CatalogueIds.h"
#include "service/AudioFileCheck.h"
#include "service/ResultFile.h"
#include "service/ServiceConfig.h"
#include "service/ServiceRequests.h"
#include "service/TransferQueue.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

namespace larkhelm
{
namespace
{
void sayError (const juce::String& text)
{
    std::fputs (("larkhelm-render: " + text + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);
}

/** The catalogue, fetched as the app does; the request stops early on SIGINT or SIGTERM. */
CatalogueOutcome fetchCatalogue (juce::ValueTree& catalogue, const juce::String& token)
{
    return applyCatalogueAnswer (catalogue, performTransfer (buildCatalogueRequest (token), [] { return stopSignalReceived(); }));
}

/** Everything that can go wrong before the first upload; 0 when the batch can start. */
int prepare (const RenderArguments& arguments, BatchRunner::Settings& settings, juce::Array<juce::File>& accepted,
             ProgressDisplay& display)
{
    const auto choice = chooseToken (std::getenv ("LARKHELM_TOKEN"), [] { return readStoredToken(); });

    if (choice.problem == TokenChoice::Problem::missing)
    {
        sayError ("no token: set LARKHELM_TOKEN, or paste one into the app once");
        return exitStatus::badUsage;
    }

    if (choice.problem == TokenChoice::Problem::unsendable)
    {
        sayError ("the token holds a control character and is never sent");
        return exitStatus::badUsage;
    }

    juce::ValueTree catalogue (ids::onlineModels);
    const auto outcome = fetchCatalogue (catalogue, choice.token);

    if (stopSignalReceived())
        return exitStatus::interrupted;

    if (outcome == CatalogueOutcome::noConnection)
    {
        sayError ("Cannot reach the service (" + webBaseUrl() + ")");
        return exitStatus::badUsage;
    }

    if (outcome == CatalogueOutcome::unavailable)
    {
        sayError ("The service is unavailable (" + webBaseUrl() + "); try again later");
        return exitStatus::badUsage;
    }

    if (outcome == CatalogueOutcome::refused)
    {
        sayError ("the service refused the token");
        return exitStatus::badUsage;
    }

    const auto record = findArtistRecord (catalogue, arguments.artist);

    if (! record.isValid())
    {
        const auto names = artistNames (catalogue);
        sayError ("no artist is called " + arguments.artist.quoted() + "; "
                  + (names.isEmpty() ? juce::String ("the catalogue lists none")
                                     : "available artists:\n  " + names.joinIntoString ("\n  ")));
        return exitStatus::badUsage;
    }

    // Made now, so that a folder that cannot be had stops the batch before any upload.
    const auto folder = arguments.outputFolder != juce::File() ? arguments.outputFolder : resultFolder();

    if (! folder.isDirectory() && ! folder.createDirectory())
    {
        sayError ("cannot make the output folder " + folder.getFullPathName().quoted());
        return exitStatus::badUsage;
    }

    for (const auto& file : arguments.files)
    {
        const auto check = checkAudioFile (file);

        if (check.isAccepted())
            accepted.add (file);
        else
            display.refused (file, check.title + ": " + check.message);
    }

    settings.fields.record = record;
    settings.fields.autoPredict = arguments.autoPitch;
    settings.fields.pitch = (double) arguments.pitch;
    settings.fields.artistName = arguments.artist;
    settings.token = choice.token;
    settings.outputFolder = folder;
    settings.jobs = arguments.jobs;
    return exitStatus::allRendered;
}

int render (const RenderArguments& arguments)
{
    const auto display = ProgressDisplay::create (stdout, stderr, ::isatty (STDERR_FILENO) == 1);
    BatchRunner::Settings settings;
    juce::Array<juce::File> accepted;

    if (const auto status = prepare (arguments, settings, accepted, *display); status != exitStatus::allRendered)
        return status;

    BatchRunner runner (settings, *display);
    runner.countRefused (arguments.files.size() - accepted.size());
    runner.stopRequested = [] { return stopSignalReceived(); };

    if (! accepted.isEmpty())
    {
        // No window: only the message loop, which the jobs' timers and transfers report to.
        runner.start (accepted, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

    return exitStatusFor (runner.getTally());
}
} // namespace
} // namespace larkhelm

namespace larkhelm
{
/** The message loop that the jobs report their steps on, and nothing of JUCE's window
    system: the tool runs where no display is.
*/
struct ScopedMessageLoop
{
    ScopedMessageLoop() { juce::MessageManager::getInstance(); }

    ~ScopedMessageLoop()
    {
        juce::DeletedAtShutdown::deleteAll();
        juce::MessageManager::deleteInstance();
    }
};
} // namespace larkhelm

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = larkhelm::parseRenderArguments (args, juce::File::getCurrentWorkingDirectory());

    if (! parsed.isValid())
    {
        larkhelm::sayError (parsed.error + "\nTry 'larkhelm-render --help'.");
        return larkhelm::exitStatus::badUsage;
    }

    if (parsed.arguments.helpWanted)
    {
        std::fputs (larkhelm::renderUsage().toRawUTF8(), stdout);
        return larkhelm::exitStatus::allRendered;
    }

    larkhelm::installStopSignalHandlers();

    const larkhelm::ScopedMessageLoop messageLoop;
    return larkhelm::render (parsed.arguments);
}
