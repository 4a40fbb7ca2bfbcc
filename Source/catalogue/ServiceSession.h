#pragma once

#include "catalogue/ArtistDownloader.h"
#include "catalogue/CatalogueFetch.h"
#include "service/net/AsyncTransfers.h"

#include <juce_events/juce_events.h>

#include <optional>

/** The process's standing with the service: the token, the catalogue it
    fetched, the catalogue request with its outcome and status line, and the background
    fetch of the artists' pictures and clips.

    Every instance of the process shares it (see SharedService), so a window that opens
    shows what the process already has, at once and without a request, and a token typed
    in one window reaches them all; windows only observe it (change messages) and send it
    commands. The token is stored (in protected storage, off the message thread)
    only when it changes. Message thread only, except where said.
*/
class ServiceSession final : public juce::ChangeBroadcaster,
                             private juce::Timer
{
public:
    /** settings gives the settings store; asked for only when a window first opens, so
        that a host that merely scans the plug-in touches no keyring.
    */
    explicit ServiceSession (std::function<juce::PropertiesFile*()> settings);

    /** Cancels the catalogue request and joins the downloader. */
    ~ServiceSession() override;

    /** A window opens on the session. The first one has the stored token read (on the
        settings store's own thread; see isReadingStoredToken()) and then checks it; later
        ones fetch the catalogue again, in the background, when it is older than
        refreshAfter. A read that could not ask the keyring is not asked again by later
        windows (an unlock the user cancelled would come back at each one): the status
        line says so, and the next session's store asks again.
    */
    void windowOpened();

    /** Takes a token the user typed and checks it by fetching the catalogue; the token
        entry stays until the service has taken it.
    */
    void setTypedToken (const juce::String&);

    /** Fetches the catalogue again with the current token. */
    void fetchCatalogue();

    /** Takes an answer to a catalogue request made with tokenUsed as if it had just
        arrived: an instance given its catalogue from elsewhere, such as a test, goes
        through the same steps as one that fetched it.
    */
    void takeCatalogueAnswer (const juce::String& tokenUsed, const TransferOutcome& answer);

    /** The token in use, or empty text when none is. */
    const juce::String& getToken() const noexcept { return token; }

    /** True when a token is in use and is not one the user typed that is still being
        checked: the window shows its main controls.
    */
    bool holdsToken() const noexcept { return token.isNotEmpty() && ! checkingTypedToken; }

    /** True from the first window's opening until the stored token is read: the keyring
        answers on a thread of its own, and the windows say that the token is being
        checked. A token typed meanwhile ends it.
    */
    bool isReadingStoredToken() const noexcept { return readingStoredToken; }

    /** True while the catalogue request of the current token is on its way. */
    bool isCheckingToken() const noexcept { return catalogueRequest != 0; }

    /** True while the service is unavailable and the catalogue is asked for again later. */
    bool isRetrying() const noexcept { return isTimerRunning(); }

    /** The wait before the next try while the service is unavailable: from 2 s,
        doubling up to a minute.
    */
    int getRetryDelayMs() const noexcept { return retryDelayMs; }

    /** One line for the token entry or the main view: why the last token was not taken,
        or that the service is unavailable; empty text when all is well.
    */
    const juce::String& getStatusText() const noexcept { return statusText; }

    /** The outcome of the last catalogue request that ended, if any did. */
    std::optional<larkhelm::CatalogueOutcome> getLastOutcome() const noexcept { return lastOutcome; }

    /** The catalogue, a tree of type "models"; its contents are replaced in place, so a
        handle taken once stays current.
    */
    juce::ValueTree& getCatalogue() noexcept { return catalogue; }

    /** When the current catalogue arrived, or a null time when none did. */
    juce::Time getCatalogueTime() const noexcept { return catalogueTime; }

    /** The status line when the stored token could not be read because no keyring
        could be asked.
    */
    static constexpr const char* keyringUnreachableText = "Cannot read the stored token from the keyring";

    /** A catalogue older than this is fetched again when a window opens. */
    static constexpr int refreshAfterSeconds = 10 * 60;

    /** The clock the catalogue's age is read from; tests move it on. */
    std::function<juce::Time()> clock = [] { return juce::Time::getCurrentTime(); };

    ArtistDownloader& getDownloader() noexcept { return downloader; }

private:
    void setToken (const juce::String&, bool typed);
    void storedTokenArrived();
    void takeStoredToken();
    void catalogueArrived (const TransferOutcome&, const juce::ValueTree& received);
    void retryLater (const TransferOutcome&);
    void timerCallback() override;

    std::function<juce::PropertiesFile*()> settings;
    juce::String token, storedToken, statusText;
    bool storedTokenRead = false;
    bool readingStoredToken = false;
    bool checkingTypedToken = false;
    juce::ValueTree catalogue { "models" };
    juce::Time catalogueTime;
    int retryDelayMs = 0;
    std::optional<larkhelm::CatalogueOutcome> lastOutcome;

    ArtistDownloader downloader;
    AsyncTransfers transfers;
    AsyncTransfers::Key catalogueRequest = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ServiceSession)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServiceSession)
};
