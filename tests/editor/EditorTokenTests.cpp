/*
 * These tests follow a token from the store or the entry field through the session's check to the
 * controls the window ends up showing. Each starts a local service, opens a ScopedEditor on it,
 * pumps messages until the session reaches the awaited state, and compares the window, the stored
 * token and the service's request log. The session belongs to the processor, so its catalogue
 * outlives a closed window, which the tests that reopen one build on. Faults that must meet the
 * first check are set before the editor is constructed, because a stored token is checked as the
 * window opens.
 */
#include <gtest/gtest.h>

#include "editor/EditorFixtures.h"
#include "catalogue/ServiceSession.h"
#include "support/Alerts.h"
#include "support/EditorScreens.h"
#include "support/ScopedDevService.h"
#include "support/SandboxHome.h"
#include "support/ScopedEditor.h"

using namespace larkhelm::test;

namespace
{
using Editor = LarkhelmProcessorEditor;

/** Opens the label's editor with a single click's effect and types into it, as a user
    would: the window is on screen and the field has the keyboard focus.
*/
juce::TextEditor& startTyping (ScopedEditor& scoped, const juce::String& text)
{
    auto& e = scoped.editor();

    // Keyboard focus can only go to a component in a window on the desktop, so the editor is put
    // there first. A second call in the same test finds it there already.
    if (! e.isOnDesktop())
        scoped.showOnDesktop();

    e.tokenLabel.showEditor();
    auto* field = e.tokenLabel.getCurrentTextEditor();

    // Throws instead of using an ASSERT macro, since those return without a value and this
    // function has to return a reference.
    if (field == nullptr)
        throw std::runtime_error ("the token label opened no editor");

    if (! runUntil ([field] { return field->hasKeyboardFocus (false); }, 2000))
        throw std::runtime_error ("the token field did not get the keyboard focus");

    // The second argument asks for a change notification, and flushing delivers it. The text is
    // still uncommitted when this returns; that takes return or a loss of focus.
    field->setText (text, true);
    flushMessages();
    return *field;
}

juce::String unavailableText()
{
    // The last three bytes are the UTF-8 form of a single ellipsis character. CharPointer_UTF8 is
    // needed because a juce::String built from a plain char pointer expects ASCII.
    return juce::String (juce::CharPointer_UTF8 ("The service is unavailable, retrying\xe2\x80\xa6"));
}

void press (juce::TextEditor& field, int keyCode)
{
    // Calls the handler directly instead of going through the system's key events. Return and
    // escape make the label close its editor, so the field must not be used after this.
    field.keyPressed (juce::KeyPress (keyCode));
    flushMessages();
}
} // namespace

TEST (EditorToken, AStoredTokenThatTheServiceAcceptsOpensOnTheMainControls)
{
    ScopedDevService service;
    ScopedEditor scoped (service.token());
    auto& e = scoped.editor();

    // The main controls show at once, while the catalogue is on its way.
    EXPECT_TRUE (showsMainControls (e));
    ASSERT_TRUE (runUntil ([&] { return ! e.isCheckingToken(); }, 10000));

    EXPECT_EQ (e.session.getToken(), service.token());
    EXPECT_TRUE (showsMainControls (e));
    EXPECT_FALSE (e.tokenStatus.isVisible());
    EXPECT_EQ (e.catalogue.getType().toString(), "models");

    const auto models = e.catalogue.getChildWithName ("models");
    ASSERT_EQ (models.getNumChildren(), 5);
    EXPECT_EQ (models.getChild (0)["artistName"].toString(), "Tenor");
    EXPECT_EQ (storedToken (scoped), service.token());

    const auto catalogueRequests = service.requestsTo ("catalogue");
    ASSERT_EQ (catalogueRequests.size(), 1);
    EXPECT_EQ (catalogueRequests[0]["headers"]["authorization"].toString(), "Bearer " + service.token());

    // The downloader was handed the list and started: the pictures arrive without a token.
    ASSERT_TRUE (runUntil ([&] { return ! service.requestsTo ("image").isEmpty(); }, 5000));
    // The catalogue request above carried the token, while picture requests must go out without
    // it.
    EXPECT_FALSE (service.requestsTo ("image")[0]["headers"].hasProperty ("authorization"));
    EXPECT_EQ (e.session.getDownloader().getThreadName(), "artist-downloader");
    // Lets the transfers finish before the editor and the service are destroyed.
    runUntil ([&] { return ! e.session.getDownloader().isThreadRunning(); }, 10000);
}

TEST (EditorToken, AStoredTokenThatTheServiceRefusesFallsBackToTheTokenEntry)
{
    ScopedDevService service;
    ScopedEditor scoped ("expired-token");
    auto& e = scoped.editor();
    ASSERT_TRUE (runUntil ([&] { return ! e.isCheckingToken(); }, 10000));

    EXPECT_TRUE (e.session.getToken().isEmpty());
    EXPECT_TRUE (showsTokenEntry (e));
    EXPECT_TRUE (e.tokenStatus.isVisible());
    EXPECT_EQ (e.tokenStatus.getText(), "Token refused by the service");
    EXPECT_FALSE (e.catalogue.getChildWithName ("models").isValid());
    EXPECT_EQ (e.catalogue["error"].toString(), "invalid token") << "the refusal replaced the catalogue";
    EXPECT_EQ (storedToken (scoped), "expired-token") << "a refused token stays stored for the next opening";
    // A refusal brings no list of artists, so there is nothing to hand to the downloader.
    EXPECT_FALSE (e.session.getDownloader().isThreadRunning());
    EXPECT_TRUE (service.requestsTo ("image").isEmpty());
    EXPECT_TRUE (alertWindows().isEmpty()) << "a refusal is silent";
}

TEST (EditorToken, AnUnreachableServiceKeepsTheTokenAndSaysItRetries)
{
    ScopedDevService service;
    // Stopped before the editor exists, so that its very first check already finds no service.
    service.stop();

    ScopedEditor scoped ("some-token");
    auto& e = scoped.editor();
    ASSERT_TRUE (runUntil ([&] { return e.session.isRetrying(); }, 10000));

    EXPECT_EQ (e.session.getToken(), "some-token") << "an outage is no refusal";
    EXPECT_TRUE (showsMainControls (e));
    EXPECT_TRUE (e.serviceStatus.isVisible());
    EXPECT_EQ (e.serviceStatus.getText(), unavailableText());
    // With no earlier catalogue to show, the main controls appear with the dropdown still in its
    // loading state.
    EXPECT_TRUE (e.artistDropdown.loading);
    EXPECT_EQ (e.catalogue.getNumChildren(), 0);
    EXPECT_EQ (storedToken (scoped), "some-token");
    EXPECT_TRUE (alertWindows().isEmpty());
}

TEST (EditorToken, AnOutageKeepsTheTokenAndTheCatalogueArrivesWhenTheServiceIsBack)
{
    ScopedDevService service;
    // The next two catalogue requests are answered with status 503 and the third normally, which
    // makes the three requests counted below.
    service.setFault ("catalogue", "error", 2, 503);

    ScopedEditor scoped (service.token());
    auto& e = scoped.editor();
    ASSERT_TRUE (runUntil ([&] { return e.session.isRetrying(); }, 10000));
    EXPECT_EQ (e.session.getToken(), service.token());
    EXPECT_TRUE (showsMainControls (e));
    EXPECT_EQ (e.serviceStatus.getText(), unavailableText());
    EXPECT_TRUE (e.serviceStatus.isVisible());
    // The first wait is two seconds. The 30 second limit below has to cover this wait, the second
    // one and the requests themselves.
    EXPECT_EQ (e.session.getRetryDelayMs(), 2000);

    // The second answer is an outage too, the third the catalogue: no action of the user's.
    ASSERT_TRUE (runUntil ([&] { return e.catalogue.getChildWithName ("models").getNumChildren() == 5; }, 30000));
    EXPECT_EQ (service.requestsTo ("catalogue").size(), 3);
    EXPECT_FALSE (e.session.isRetrying());
    EXPECT_FALSE (e.serviceStatus.isVisible());
    EXPECT_TRUE (showsMainControls (e));
    EXPECT_EQ (storedToken (scoped), service.token());
    EXPECT_TRUE (alertWindows().isEmpty());
    runUntil ([&] { return ! e.session.getDownloader().isThreadRunning(); }, 10000);
}

TEST (EditorToken, ATypedTokenMetByAnOutageStaysInTheEntryUntilTheServiceTakesIt)
{
    ScopedDevService service;
    ScopedEditor scoped;
    auto& e = scoped.editor();
    // Set after the window has opened without a token, so the single fault is left for the typed
    // one. An answer that is not JSON counts as an outage, just like a 503.
    service.setFault ("catalogue", "nonjson", 1);

    e.setToken (service.token());
    ASSERT_TRUE (runUntil ([&] { return e.session.isRetrying(); }, 10000));
    // Unlike a stored token, which opens on the main controls during an outage, a typed one keeps
    // the entry on screen until it has been accepted once.
    EXPECT_TRUE (showsTokenEntry (e));
    EXPECT_TRUE (e.tokenStatus.isVisible());
    EXPECT_EQ (e.tokenStatus.getText(), unavailableText());

    // Nothing is typed or set again here; the session's own retry has to bring the main controls.
    ASSERT_TRUE (runUntil ([&] { return showsMainControls (e); }, 20000));
    EXPECT_EQ (e.session.getToken(), service.token());
    EXPECT_EQ (storedToken (scoped), service.token());
    runUntil ([&] { return ! e.session.getDownloader().isThreadRunning(); }, 10000);
}

TEST (EditorToken, ATokenWithAControlCharacterIsNoTokenAndNeverSent)
{
    ScopedDevService service;
    ScopedEditor scoped;
    auto& e = scoped.editor();

    // A line break in the middle, a tab, and a line break at the very end. The last one shows that
    // the end is not trimmed to make the token pass.
    for (const auto* typed : { "good\r\nX-Injected: 1", "tab\there", "line\n" })
    {
        SCOPED_TRACE (typed);
        e.setToken (typed);
        // Checked without pumping messages, so the token must be turned down within setToken()
        // itself.
        EXPECT_FALSE (e.isCheckingToken());
        EXPECT_TRUE (e.session.getToken().isEmpty());
        EXPECT_TRUE (showsTokenEntry (e));
        EXPECT_EQ (e.tokenStatus.getText(), "This is not a valid token") << "the service never saw it, so it refused nothing";
    }

    EXPECT_TRUE (service.requestsTo ("catalogue").isEmpty()) << "such a token never goes into a header";
    EXPECT_TRUE (storedToken (scoped).isEmpty());

    // One read back from the store is no token either.
    scoped.closeEditor();
    // Written straight into the settings, past the check in setToken(). The window is closed first
    // because the stored value is read when one opens.
    scoped.processor().getSettings()->setValue ("token", "stored\r\nX-Injected: 1");
    auto& reopened = scoped.reopen();
    EXPECT_TRUE (reopened.session.getToken().isEmpty());
    EXPECT_FALSE (reopened.isCheckingToken());
    EXPECT_TRUE (showsTokenEntry (reopened));
    EXPECT_TRUE (service.requestsTo ("catalogue").isEmpty());
}

TEST (EditorToken, ReturnCommitsTheTypedTokenAndChecksIt)
{
    ScopedDevService service;
    ScopedEditor scoped;
    auto& e = scoped.editor();
    ASSERT_TRUE (showsTokenEntry (e));

    // A refused token: the entry stays and still shows what was typed.
    press (startTyping (scoped, "  typo-token "), juce::KeyPress::returnKey);
    ASSERT_TRUE (runUntil ([&] { return ! e.isCheckingToken(); }, 10000));
    EXPECT_TRUE (showsTokenEntry (e));
    EXPECT_TRUE (e.session.getToken().isEmpty());
    EXPECT_EQ (e.tokenLabel.getText(), "  typo-token ");
    EXPECT_TRUE (storedToken (scoped).isEmpty());

    auto requests = service.requestsTo ("catalogue");
    ASSERT_EQ (requests.size(), 1);
    // Sent untrimmed; only the receiving side drops white space at the end of a header.
    EXPECT_EQ (requests[0]["headers"]["authorization"].toString(), "Bearer   typo-token");

    press (startTyping (scoped, service.token()), juce::KeyPress::returnKey);
    ASSERT_TRUE (runUntil ([&] { return ! e.isCheckingToken(); }, 10000));
    EXPECT_TRUE (showsMainControls (e));
    EXPECT_EQ (e.session.getToken(), service.token());
    EXPECT_EQ (storedToken (scoped), service.token());
    EXPECT_EQ (e.catalogue.getChildWithName ("models").getNumChildren(), 5);
    // One request for the refused token and one for the accepted token; a commit sends exactly
    // one.
    EXPECT_EQ (service.requestsTo ("catalogue").size(), 2);

    // The stored token opens the next window directly on the main controls.
    auto& reopened = scoped.reopen();
    EXPECT_TRUE (showsMainControls (reopened));
    // The session is shared with the window before, so this also waits for a download that window
    // started.
    runUntil ([&] { return ! reopened.session.getDownloader().isThreadRunning(); }, 10000);
}

TEST (EditorToken, EscapeDiscardsTheEditAndSendsNothing)
{
    ScopedDevService service;
    ScopedEditor scoped;
    auto& e = scoped.editor();

    // The typed text is a token the service would accept, so an edit committed by mistake would
    // show up as a request and as the main controls.
    press (startTyping (scoped, service.token()), juce::KeyPress::escapeKey);

    EXPECT_FALSE (e.tokenLabel.isBeingEdited());
    // The label returns to the text it had before the edit, here its initial "token".
    EXPECT_EQ (e.tokenLabel.getText(), "token");
    EXPECT_TRUE (e.session.getToken().isEmpty());
    EXPECT_TRUE (showsTokenEntry (e));
    EXPECT_TRUE (service.requestsTo ("catalogue").isEmpty());
}

TEST (EditorToken, LosingFocusCommitsTheEdit)
{
    ScopedDevService service;
    ScopedEditor scoped;
    auto& e = scoped.editor();
    startTyping (scoped, service.token());
    ASSERT_TRUE (e.tokenLabel.isBeingEdited()) << "typing alone commits nothing";
    ASSERT_TRUE (e.session.getToken().isEmpty());

    // Focus moves to another component of the same window, which the label treats as the end of
    // the edit.
    e.getTokenButton.grabKeyboardFocus();
    flushMessages();
    ASSERT_TRUE (runUntil ([&] { return ! e.isCheckingToken(); }, 10000));

    EXPECT_TRUE (showsMainControls (e));
    EXPECT_EQ (e.session.getToken(), service.token());
    runUntil ([&] { return ! e.session.getDownloader().isThreadRunning(); }, 10000);
}

TEST (EditorToken, CommittingTheSameTextAgainSendsNothingButAnEmptyTextIsChecked)
{
    ScopedDevService service;
    ScopedEditor scoped;
    auto& e = scoped.editor();

    // This is the label's initial text, so return closes the edit without any change to report.
    press (startTyping (scoped, "token"), juce::KeyPress::returnKey);
    EXPECT_TRUE (service.requestsTo ("catalogue").isEmpty()) << "an unchanged text is no new token";

    press (startTyping (scoped, ""), juce::KeyPress::returnKey);
    ASSERT_TRUE (runUntil ([&] { return ! e.isCheckingToken(); }, 10000));
    const auto requests = service.requestsTo ("catalogue");
    ASSERT_EQ (requests.size(), 1);
    // An empty token makes the header "Bearer " with nothing after it, and the receiving side
    // drops the space at the end.
    EXPECT_EQ (requests[0]["headers"]["authorization"].toString(), "Bearer");
    EXPECT_TRUE (showsTokenEntry (e));
}

TEST (EditorToken, ASecondWindowShowsTheInstancesCatalogueAtOnceWithoutARequest)
{
    ScopedDevService service;
    ScopedEditor scoped (service.token());
    ASSERT_TRUE (runUntil ([&] { return ! scoped.editor().isCheckingToken(); }, 10000));
    // The download has to be over before the window closes, so that the second window meets a
    // settled session.
    runUntil ([&] { return ! scoped.editor().session.getDownloader().isThreadRunning(); }, 10000);
    ASSERT_EQ (service.requestsTo ("catalogue").size(), 1);

    scoped.closeEditor();
    auto& reopened = scoped.reopen();

    // What its first paint shows, before any message has been handled.
    EXPECT_TRUE (showsMainControls (reopened));
    EXPECT_FALSE (reopened.isCheckingToken()) << "no request was started";
    EXPECT_FALSE (reopened.artistDropdown.loading);
    EXPECT_EQ (reopened.catalogue.getChildWithName ("models").getNumChildren(), 5);

    // Handles whatever the new window may have posted, so a request started late would still be
    // counted on the next line.
    flushMessages();
    EXPECT_EQ (service.requestsTo ("catalogue").size(), 1);
    EXPECT_EQ (reopened.session.getToken(), service.token());
}

TEST (EditorToken, AWindowOpeningOnAnOldCatalogueFetchesItAgainAndKeepsShowingIt)
{
    ScopedDevService service;
    ScopedEditor scoped (service.token());
    ASSERT_TRUE (runUntil ([&] { return ! scoped.editor().isCheckingToken(); }, 10000));
    runUntil ([&] { return ! scoped.editor().session.getDownloader().isThreadRunning(); }, 10000);
    scoped.closeEditor();

    auto& session = scoped.processor().getSession();
    // Both ages below are measured from this time: the second opening is at eleven minutes, not at
    // nine plus eleven.
    const auto fetched = session.getCatalogueTime();
    auto later = fetched + juce::RelativeTime::minutes (9);
    // The lambda refers to the variable, so assigning to it later moves the session's time without
    // setting the clock again.
    session.clock = [&later] { return later; };

    // Nine minutes on, a window shows the catalogue as it is.
    scoped.reopen();
    EXPECT_FALSE (scoped.editor().isCheckingToken());
    scoped.closeEditor();

    // Eleven minutes on, it is fetched again behind the artists already shown.
    later = fetched + juce::RelativeTime::minutes (11);
    auto& reopened = scoped.reopen();
    EXPECT_TRUE (reopened.isCheckingToken());
    EXPECT_TRUE (showsMainControls (reopened));
    // The old list stays in the dropdown during the new fetch, so the user never faces a loading
    // state here.
    EXPECT_FALSE (reopened.artistDropdown.loading);

    ASSERT_TRUE (runUntil ([&] { return ! reopened.isCheckingToken(); }, 10000));
    EXPECT_EQ (service.requestsTo ("catalogue").size(), 2);
    // The new fetch is stamped from the session's clock, so it counts as fresh from the moved time
    // onwards.
    EXPECT_EQ (session.getCatalogueTime(), later);
    runUntil ([&] { return ! session.getDownloader().isThreadRunning(); }, 10000);
}
