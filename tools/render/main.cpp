// larkhelm-render: renders audio files from the command line with the plug-in's own
// render job, catalogue request, token store and file checks.

#include "ArtistChoice.h"
#include "BatchRunner.h"
#include "RenderArguments.h"
#include "StopSignal.h"
#include "TerminalText.h"
#include "TokenChoice.h"

#include "catalogue/CatalogueFetch.h"
#include "service/api/AnswerMeaning.h"
#include "service/api/CatalogueIds.h"
#include "service/audiofile/AudioFileCheck.h"
#include "service/storage/ResultFile.h"
#include "service/net/ServiceConfig.h"
#include "service/api/ServiceRequests.h"
#include "service/text/Utf8Text.h"
#include "service/net/TransferQueue.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

namespace larkhelm
{
namespace
{
/** One line for the person at the terminal, with control characters escaped. */
void sayError (const juce::String& text)
{
    std::fputs (("larkhelm-render: " + escapeControlCharacters (text) + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);
}

/** A line and a list under it, each entry escaped on its own. */
void sayErrorWithList (const juce::String& text, const juce::StringArray& entries)
{
    auto shown = "larkhelm-render: " + escapeControlCharacters (text);

    for (const auto& entry : entries)
        shown << "\n  " << escapeControlCharacters (entry);

    std::fputs ((shown + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);
}

/** Read before the stop signals are caught, so that Ctrl-C at a prompt-less read of
    standard input simply ends the program.
*/
std::optional<TokenFileText> readTokenFileIfGiven (const RenderArguments& arguments)
{
    if (arguments.tokenFile.isEmpty())
        return std::nullopt;

    return readTokenFile (arguments.tokenFile);
}

/** The message for a token that cannot be used, or empty when it can be sent. */
juce::String tokenProblem (const TokenChoice& choice)
{
    switch (choice.problem)
    {
        case TokenChoice::Problem::none: break;
        case TokenChoice::Problem::unreadable: return "cannot read the token file " + choice.fileName.quoted();
        case TokenChoice::Problem::exposed:
            return "the token file " + choice.fileName.quoted() + " is open to other users (mode "
                 + juce::String::formatted ("%04o", (unsigned) choice.exposedMode) + "), so it is not read; make it yours alone with: chmod 600 "
                 + choice.fileName.quoted();
        case TokenChoice::Problem::missing:
            return (choice.source == TokenChoice::Source::store ? juce::String ("no token")
                                                                : "no token (" + describeTokenSource (choice) + ")")
                 + ": " + howToGiveAnotherToken();
        case TokenChoice::Problem::unanswered:
            return "cannot read the token stored by the app: the keyring did not answer (is it unlocked, and is there a session bus?); "
                 + howToGiveAnotherToken();
        case TokenChoice::Problem::unsendable:
            return "the token (" + describeTokenSource (choice) + ") holds a control character and is never sent; "
                 + howToGiveAnotherToken();
    }

    return {};
}

/** The catalogue request's outcome, and what it did to the catalogue. */
struct CatalogueFetched
{
    TransferOutcome transfer;
    CatalogueOutcome outcome;
};

/** The catalogue, fetched as the app does; the request stops early on a stop signal. */
CatalogueFetched fetchCatalogue (juce::ValueTree& catalogue, const juce::String& token)
{
    auto transfer = performTransfer (buildCatalogueRequest (token), [] { return stopSignalReceived(); });
    const auto outcome = applyCatalogueAnswer (catalogue, transfer);
    return { std::move (transfer), outcome };
}

/** Why the catalogue request got no answer: the cause itself when it is one of this
    machine (a certificate file that cannot be read), else which service was not reached.
*/
juce::String cannotReachText (const TransferOutcome& transfer)
{
    if (! healsByItself (transfer.reason))
        return unreachableReason (transfer);

    return unreachableReason (transfer) + " (" + webBaseUrl() + ")";
}

/** Everything that can go wrong before the first upload; 0 when the batch can start. */
int prepare (const RenderArguments& arguments, const std::optional<TokenFileText>& tokenFile, BatchRunner::Settings& settings,
             juce::Array<juce::File>& accepted, ProgressDisplay& display)
{
    const auto choice = chooseToken (tokenFile, std::getenv ("LARKHELM_TOKEN"), [] { return readStoredToken(); });

    if (const auto problem = tokenProblem (choice); problem.isNotEmpty())
    {
        sayError (problem);
        return exitStatus::badUsage;
    }

    juce::ValueTree catalogue (ids::onlineModels);
    const auto [transfer, outcome] = fetchCatalogue (catalogue, choice.token);

    if (stopSignalReceived())
        return exitStatus::interrupted;

    if (outcome == CatalogueOutcome::noConnection)
    {
        sayError (cannotReachText (transfer));
        return exitStatus::badUsage;
    }

    if (outcome == CatalogueOutcome::unavailable)
    {
        sayError ("The service is unavailable (" + webBaseUrl() + "); try again later");
        return exitStatus::badUsage;
    }

    if (outcome == CatalogueOutcome::refused)
    {
        sayError ("the service refused the token (" + describeTokenSource (choice) + "); " + howToGiveAnotherToken());
        return exitStatus::badUsage;
    }

    // Every voice is found before any upload: a misspelt one stops the batch at once.
    for (const auto& artist : arguments.artists)
    {
        const auto record = findArtistRecord (catalogue, artist);

        if (! record.isValid())
        {
            const auto names = artistNames (catalogue);
            sayErrorWithList ("no artist is called " + artist.quoted() + "; "
                                  + (names.isEmpty() ? juce::String ("the catalogue lists none") : juce::String ("available artists:")),
                              names);
            return exitStatus::badUsage;
        }

        settings.artists.push_back ({ record, artist });
    }

    // Made now, so that a folder that cannot be had stops the batch before any upload.
    const auto folder = arguments.outputFolder != juce::File() ? arguments.outputFolder : resultFolder();

    if (! folder.isDirectory() && ! folder.createDirectory())
    {
        sayError ("cannot make the output folder " + folder.getFullPathName().quoted());
        return exitStatus::badUsage;
    }

    // Not where the help says results go first: said once, on the messages' stream.
    if (arguments.outputFolder == juce::File() && ! resultsGoToDesktop())
        sayError (describeResultFolder());

    for (const auto& file : arguments.files)
    {
        const auto check = checkAudioFile (file);

        if (check.isAccepted())
            accepted.add (file);
        else
            display.refused (file, check.title + ": " + check.message);
    }

    settings.fields.autoPredict = arguments.autoPitch;
    settings.fields.pitch = (double) arguments.pitch;
    settings.token = choice.token;
    settings.outputFolder = folder;
    settings.jobs = arguments.jobs;
    return exitStatus::allRendered;
}

int render (const RenderArguments& arguments, const std::optional<TokenFileText>& tokenFile)
{
    const auto display = ProgressDisplay::create (stdout, stderr, canRedrawProgress (::isatty (STDERR_FILENO) == 1, std::getenv ("TERM")));
    BatchRunner::Settings settings;
    juce::Array<juce::File> accepted;

    if (const auto status = prepare (arguments, tokenFile, settings, accepted, *display); status != exitStatus::allRendered)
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
        args.add (larkhelm::stringFromUtf8 (argv[i]));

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

    if (parsed.arguments.versionWanted)
    {
        std::fputs ((larkhelm::renderVersionLine (LARKHELM_VERSION) + "\n").toRawUTF8(), stdout);
        return larkhelm::exitStatus::allRendered;
    }

    const auto tokenFile = larkhelm::readTokenFileIfGiven (parsed.arguments);
    larkhelm::installStopSignalHandlers();
    int status = 0;

    {
        const larkhelm::ScopedMessageLoop messageLoop;
        status = larkhelm::render (parsed.arguments, tokenFile);
    }

    // Everything is cancelled and cleared up by now; the shell learns what stopped us.
    if (const auto signalNumber = larkhelm::receivedStopSignal(); signalNumber != 0)
        larkhelm::endBySignal (signalNumber);

    return status;
}
