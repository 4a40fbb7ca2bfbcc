/*
 * Builds the plug-in's window and keeps it in step with the session, the track document and the
 * renderer, which belong to the processor's side and outlive it. Their change messages arrive in
 * changeListenerCallback(). documentChanged() and renderJobChanged() copy what is new into the
 * window's own fields and end in updateControls(), which decides from the present state what is
 * visible, enabled and in front. User actions go the other way, to those objects or the processor.
 * Captions are drawn in paint() and not held by child components, so a change to them needs a
 * repaint.
 */
#include "editor/LarkhelmProcessorEditor.h"

#include "catalogue/CatalogueFetch.h"
#include "service/api/CatalogueIds.h"
#include "editor/BusyOverlayText.h"
#include "editor/EditorIcons.h"
#include "editor/FocusOrder.h"
#include "look/LH_LookAndFeel.h"
#include "look/Palette.h"
#include "editor/WarningAlert.h"
#include "processor/LarkhelmProcessor.h"
#include "service/api/RenderJob.h"
#include "service/track/TrackRenderer.h"
#include "service/storage/ResultFile.h"
#include "service/net/ServiceConfig.h"
#include "service/api/ServiceRequests.h"
#include "catalogue/ServiceSession.h"

namespace
{
bool isExistingPlainFile (const juce::File& file)
{
    // A File that was never set has an empty path, and a folder fails the second test, so both
    // count as no file.
    return file.getFullPathName().isNotEmpty() && file.existsAsFile();
}
} // namespace

// The shared objects are listened to only after the children are set up, and the first updates run
// last: documentChanged() settles which result the row shows, then renderJobChanged() adds what
// the renderer has to tell.
LarkhelmProcessorEditor::LarkhelmProcessorEditor (LarkhelmProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p), session (p.getSession()), document (p.getDocument()),
      catalogue (session.getCatalogue()), renderJob (p.getRenderJob()), renderer (p.getRenderer())
{
    // Owned by JUCE from here on: it outlives this window, so menus and alerts drawn
    // after the window has closed still find it.
    juce::Desktop::getInstance().setDefaultLookAndFeel (new LH_LookAndFeel());

    // Made once per process, usually before this window, when the instance was activated.
    wordmark = windowResources->createWordmark();

    addAndMakeVisible (tokenLabel);
    // Set silently: with a notification the placeholder would go to setToken() as if someone had
    // typed it.
    tokenLabel.setText ("token", juce::dontSendNotification);
    // One click opens the field, and leaving it keeps the typed text instead of discarding it.
    tokenLabel.setEditable (true, false, false);
    tokenLabel.setColour (juce::Label::textColourId, palette::labelLavender);
    tokenLabel.setColour (juce::Label::outlineColourId, palette::labelLavender);
    tokenLabel.onTextChange = [this] { setToken (tokenLabel.getText()); };

    addAndMakeVisible (getTokenButton);
    getTokenButton.setColour (juce::TextButton::textColourOffId, palette::textLavender.withMultipliedBrightness (2.0f));
    getTokenButton.setColour (juce::TextButton::buttonColourId, palette::faintLavender);
    getTokenButton.onClick = [] { juce::URL (larkhelm::webBaseUrl() + "dashboard/profile").launchInDefaultBrowser(); };

    addChildComponent (infoScreen);

    addAndMakeVisible (infoButton);
    // The button flips its toggle state before onClick runs, so toggleInfoScreen() reads the new
    // state from it.
    infoButton.setClickingTogglesState (true);
    infoButton.onClick = [this] { toggleInfoScreen(); };
    infoButton.setColour (juce::TextButton::textColourOffId, palette::labelLavender);
    infoButton.setColour (juce::TextButton::buttonColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x54));
    infoButton.setColour (juce::TextButton::buttonOnColourId, palette::accentMagenta);
    infoButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);

    const auto pageIcon = larkhelm::editorIcons::createPageIcon();
    // The button copies the drawing, so the local icon may go when the constructor ends.
    fileButton.setImages (pageIcon.get());
    addAndMakeVisible (fileButton);
    // onClick has to run on the press. After a release no mouse button would be down, and the
    // handler below would copy the path instead of starting the drag.
    fileButton.setTriggeredOnMouseDown (true);
    fileButton.onClick = [this] {
        // A drag needs the mouse's button held; from the keyboard the result's path goes to
        // the clipboard instead, for the host's import dialog.
        if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
            dragResultOut();
        else
            copyResultPath();
    };
    fileButton.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    fileButton.setTooltip ("Drag the result into your project; Space or Return copies its path");

    const auto folderIcon = larkhelm::editorIcons::createFolderIcon();
    addAndMakeVisible (folderButton);
    folderButton.setImages (folderIcon.get());
    folderButton.onClick = [this] { revealResultFolder(); };
    folderButton.setTooltip (larkhelm::describeResultFolder());

    const auto playIcon = larkhelm::editorIcons::createPlayIcon (false);
    const auto playIconDisabled = larkhelm::editorIcons::createPlayIcon (true);
    playButton.setImages (playIcon.get(), nullptr, nullptr, playIconDisabled.get());
    addAndMakeVisible (playButton);
    playButton.onClick = [this] { playResult(); };

    addChildComponent (renderAgainButton);
    renderAgainButton.setColour (juce::TextButton::buttonColourId, palette::trackViolet);
    renderAgainButton.setColour (juce::TextButton::textColourOffId, palette::textLavender);
    renderAgainButton.onClick = [this] {
        if (! audioProcessor.renderAgain (shownRenderKey))
            larkhelm::showWarningAlert ("Cannot Render", "The take or its artist is no longer there to render again");

        // Called at once, as startRender() does, so that the overlay does not wait for the
        // renderer's change message.
        renderJobChanged();
    };

    addChildComponent (rendersButton);
    rendersButton.setColour (juce::TextButton::buttonColourId, palette::trackViolet);
    rendersButton.setColour (juce::TextButton::textColourOffId, palette::textLavender);
    rendersButton.setTooltip ("Every render of this track, to compare and play");
    rendersButton.onClick = [this] { showRendersList (true); };

    addChildComponent (rendersList);
    rendersList.onBack = [this] { showRendersList (false); };

    addAndMakeVisible (audioSelectRegion);
    audioSelectRegion.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    audioSelectRegion.addChangeListener (this);
    audioSelectRegion.attachRecorder (audioProcessor.getTakeRecorder());

    addChildComponent (resultWaveform);
    resultWaveform.toBack(); // under the overlays that cover the window
    // The position is that of the track's render while it plays, or else that of a preview of the
    // same file. Other sounds give no position, so their progress does not show on this waveform.
    resultWaveform.setPositionSource ([this]() -> std::optional<double> {
        if (shownRenderKey.isNotEmpty() && audioProcessor.getPlayingRenderKey() == shownRenderKey)
            return audioProcessor.getResultPosition();

        // The unset file needs its own test, because two unset files compare equal and would pass
        // as a preview of the result.
        if (audioProcessor.getPreviewFile() != resultFile || resultFile == juce::File())
            return std::nullopt;
        return audioProcessor.getPreviewPosition();
    });

    addAndMakeVisible (autoPredictButton);
    autoPredictButton.setButtonText ("Auto Predict");
    autoPredictButton.setClickingTogglesState (true);
    autoPredictButton.setColour (juce::TextButton::buttonColourId, palette::trackViolet);
    autoPredictButton.setColour (juce::TextButton::textColourOffId, palette::labelLavender);
    autoPredictButton.setColour (juce::TextButton::buttonOnColourId, palette::accentMagenta);
    autoPredictButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    // The pitch is the user's to set only while auto predict is off, so the slider is enabled by
    // the opposite of the toggle. documentChanged() applies the same rule when the setting comes
    // from the document.
    autoPredictButton.onClick = [this] {
        pitchSlider.setEnabled (! autoPredictButton.getToggleState());
        document.setAutoPredict (autoPredictButton.getToggleState());
    };

    addAndMakeVisible (pitchSlider);
    pitchSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    pitchSlider.setColour (juce::Slider::trackColourId, palette::trackViolet);
    pitchSlider.setColour (juce::Slider::backgroundColourId, palette::trackViolet);
    pitchSlider.setColour (juce::Slider::thumbColourId, palette::accentMagenta);
    // Whole steps from -12 to 12, so the casts of the slider's value to int lose nothing.
    pitchSlider.setRange (-12.0, 12.0, 1.0);
    pitchSlider.setDoubleClickReturnValue (true, 0.0);
    pitchSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // The number beside the slider is drawn by paint(), hence the repaint. documentChanged() sets
    // the slider without a notification, so a value that comes from the document does not return
    // here as an edit.
    pitchSlider.onValueChange = [this] {
        document.setPitch ((int) pitchSlider.getValue());
        repaint();
    };

    addAndMakeVisible (processButton);
    processButton.setButtonText ("Process Audio");
    processButton.setColour (juce::TextButton::textColourOffId, palette::textLavender);
    processButton.setColour (juce::TextButton::textColourOnId, palette::textLavender);
    processButton.setColour (juce::TextButton::buttonColourId, palette::accentMagenta);
    processButton.setColour (juce::TextButton::buttonOnColourId, palette::accentMagenta);
    processButton.onClick = [this] { startRender(); };

    addAndMakeVisible (artistDropdown);
    artistDropdown.addChangeListener (this);

    addChildComponent (tokenStatus);
    tokenStatus.setJustificationType (juce::Justification::centred);
    tokenStatus.setColour (juce::Label::textColourId, palette::textLavender);
    tokenStatus.setFont (juce::FontOptions (14.0f));

    addChildComponent (tokenCheck);
    // The text has a character outside ASCII, so juce::String has to be told that the bytes are
    // UTF-8.
    tokenCheck.setText (juce::String (juce::CharPointer_UTF8 ("Checking token\xe2\x80\xa6")), juce::dontSendNotification);
    tokenCheck.setJustificationType (juce::Justification::centred);
    tokenCheck.setColour (juce::Label::textColourId, palette::textLavender);
    tokenCheck.setFont (juce::FontOptions (16.0f));

    addChildComponent (serviceStatus);
    serviceStatus.setJustificationType (juce::Justification::centred);
    serviceStatus.setColour (juce::Label::textColourId, palette::labelLavender);
    serviceStatus.setFont (juce::FontOptions (12.0f));

    // Over every control while a render runs: clicks stop here, and Cancel sits above it.
    addChildComponent (busyShield);
    busyShield.setInterceptsMouseClicks (true, false);
    addChildComponent (cancelButton);
    cancelButton.setColour (juce::TextButton::buttonColourId, palette::trackViolet);
    cancelButton.setColour (juce::TextButton::textColourOffId, palette::textLavender);
    cancelButton.onClick = [this] { cancelRender(); };

    setUpKeyboard();

    renderer.addChangeListener (this);
    // Gives renderJobChanged() its starting point. Without it the last call in this constructor
    // would take an old job's result for a new one and put it in place of the render that
    // documentChanged() has just chosen.
    lastJobResult = renderer.getLastResultFile();
    resultFile = lastJobResult;

    // The track as the instance holds it, in the first paint already.
    document.addChangeListener (this);

    // Shows what the session has now; the process's first window makes it read the stored
    // token, off this thread.
    session.addChangeListener (this);
    session.windowOpened();

    tooltipWindow.watch (*this);
    tooltipWindow.watch (artistDropdown.popupArea);

    // Setting the size runs resized() at once, so the children have to be set up by now.
    setSize (500, 540);
    documentChanged();

    // A render that went on while the window was closed: its step, and alerts not yet seen.
    renderJobChanged();
}

LarkhelmProcessorEditor::~LarkhelmProcessorEditor()
{
    // Everything that could still call into this window is stopped here, in this order,
    // so that nothing depends on the order the members are declared in: the render job
    // and the session, which live on with the processor, forget this window; then the
    // own children's change messages and the repaint clock stop.
    renderer.removeChangeListener (this);
    session.removeChangeListener (this);
    document.removeChangeListener (this);

    audioSelectRegion.removeChangeListener (this);
    artistDropdown.removeChangeListener (this);
    tooltipWindow.unwatch (artistDropdown.popupArea);
    tooltipWindow.unwatch (*this);
    stopTimer();
}

//==============================================================================
void LarkhelmProcessorEditor::paint (juce::Graphics& g)
{
    const auto w = getWidth();

    g.fillAll (palette::editorBackground);

    if (wordmark != nullptr)
        wordmark->drawWithin (g, juce::Rectangle<int> (75, 10, w - 150, 90).toFloat(),
                              juce::RectanglePlacement::onlyReduceInSize, 1.0f);

    // These captions describe the token controls but are not part of them. They follow the label's
    // visibility and go with it at the repaint that ends updateControls().
    if (tokenLabel.isVisible())
    {
        g.setFont (juce::FontOptions (16.0f));
        g.setColour (palette::textLavender);
        g.drawText ("Paste Token Here", tokenLabel.getX(), tokenLabel.getY() - 20, tokenLabel.getWidth(), 15,
                    juce::Justification::centred, true);
        g.drawFittedText ("to get a token from Larkhelm\n or create a new account", getTokenButton.getX(),
                          getTokenButton.getBottom() + 10, getTokenButton.getWidth(), 20,
                          juce::Justification::centred, 2, 1.0f);
    }

    if (audioSelectRegion.isVisible())
    {
        g.setFont (juce::FontOptions (14.0f));
        g.setColour (palette::labelLavender);

        const auto y = audioSelectRegion.getBottom() + 10;
        g.drawText ("Uploaded audio must be 16-bit/44k wav or mp3 format", 20, y, w - 40, 20,
                    juce::Justification::centredLeft, true);
        g.drawText ("Make sure your upload is free of effects like reverb or delay and is a single layer", 20, y + 20,
                    w - 40, 20, juce::Justification::centredLeft, true);

        g.setFont (juce::FontOptions (14.0f));
        g.drawText ("Pitch", 20, autoPredictButton.getY(), 40, autoPredictButton.getHeight(),
                    juce::Justification::centredLeft, true);

        g.setFont (juce::FontOptions (14.0f));
        g.drawText (juce::String ((int) pitchSlider.getValue()), w - 50, autoPredictButton.getY(), 30,
                    autoPredictButton.getHeight(), juce::Justification::centredRight, true);
    }

    if (fileButton.isVisible())
    {
        g.setColour (juce::Colour (0xFF555555).withAlpha ((juce::uint8) 0x54));
        g.fillRect (20, fileButton.getY() - 5, juce::jmax (0, w - 40), juce::jmax (0, fileButton.getHeight() + 10));

        // Looked up again at each paint, because the file can have gone since updateControls()
        // last showed the button.
        if (isExistingPlainFile (resultFile))
        {
            g.setColour (juce::Colour (0xFFD3D3D3));
            g.drawText (resultFile.getFileName(), w / 3, fileButton.getY() - 5, w / 3, fileButton.getHeight() + 10,
                        juce::Justification::centred, true);
        }
    }

    if (resultMissing || resultInterrupted)
    {
        const auto row = juce::Rectangle<int> (20, getHeight() - 45, juce::jmax (0, w - 40), 40);
        g.setColour (juce::Colour (0xFF555555).withAlpha ((juce::uint8) 0x54));
        g.fillRect (row);
        g.setColour (juce::Colour (0xFFD3D3D3));
        g.setFont (juce::FontOptions (14.0f));

        // A missing file's name stops short of the play button: at a width of 500 the text runs
        // from 40 to 355 and the button starts at 360. The button stays visible in this case, and
        // pressing it makes playResult() show the full path.
        if (resultMissing)
            g.drawText (resultFile.getFileName() + " (missing)", row.withTrimmedLeft (20).withTrimmedRight (w / 4),
                        juce::Justification::centredLeft, true);
        else
            g.drawText ("Interrupted", row.withTrimmedLeft (20), juce::Justification::centredLeft, true);
    }
}

void LarkhelmProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // The renders list shows each render's progress in its row.
    if (! isProcessing() || rendersList.isVisible())
        return;

    {
        // Cancel, and the way to the renders list, stay bright above the dimmed window.
        const juce::Graphics::ScopedSaveState state (g);
        g.excludeClipRegion (cancelButton.getBounds());
        g.excludeClipRegion (rendersButton.getBounds());
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xBF));
    }

    // One render shows as it always did; several show where the one least far along is.
    const auto* only = renderer.getOnlyBusyJob();
    const auto several = renderer.getNumBusy();
    const auto combined = renderer.getCombinedProgress();
    // With a single busy job its own step and progress count; with more, the renderer's combined
    // figures take their place, so the one pointer decides where all three values come from.
    const auto uploading = only != nullptr ? only->getStep() == RenderJob::Step::uploading
                                           : combined.phase == RenderProgress::Phase::uploading;
    const auto downloading = only != nullptr ? only->getStep() == RenderJob::Step::downloading
                                             : combined.phase == RenderProgress::Phase::downloading;
    const auto progress = only != nullptr ? only->getProgress() : combined.fraction;
    const auto now = juce::Time::getMillisecondCounter();
    // Outside a transfer the fraction is passed as 0, which busyOverlayText() words as rendering.
    // A download at 0.5 with the counter at 1000 reads "Downloading 50%" and two dots, since 1000
    // / 400 is 2 in whole numbers.
    const auto text = uploading ? larkhelm::uploadOverlayText (progress, now)
                                : larkhelm::busyOverlayText (downloading ? progress : 0.0f, now);

    g.setColour (juce::Colour (0xFFD3D3D3));
    // The text begins with a space of its own, so three renders read "3 renders: Rendering" with
    // no space added here.
    g.drawText (only != nullptr ? text : juce::String (several) + " renders:" + text, getLocalBounds(),
                juce::Justification::centred, true);
}

// At 500 by 540 the main controls stack up as follows: artists from y 110 to 155, audio region 159
// to 294, auto predict 394 to 416, pitch 416 to 438, process button 442 to 487, and the result row
// 500 to 530. The token controls, from 260 to 340, lie across the same area. That works because
// updateControls() shows them only without a token and the main controls only with one.
void LarkhelmProcessorEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    tokenLabel.setBounds (w / 4, h / 2 - 10, w / 2, 30);
    getTokenButton.setBounds (tokenLabel.getX(), tokenLabel.getBottom() + 20, tokenLabel.getWidth(), 30);
    artistDropdown.setBounds (20, 110, w - 40, 45);

    const auto y1 = 110 + artistDropdown.getHeight() + 4;
    audioSelectRegion.setBounds (20, y1, w - 40, h / 4);

    // The 100 pixels are for the two upload notes in paint(), which take up the space from 10 to
    // 50 below the region.
    const auto y2 = y1 + audioSelectRegion.getHeight() + 100;
    autoPredictButton.setBounds (60, y2, w / 4, 22);

    const auto y3 = y2 + autoPredictButton.getHeight();
    pitchSlider.setBounds (18, y3, w - 36, 22);
    processButton.setBounds (20, y3 + pitchSlider.getHeight() + 4, w - 40, 45);

    fileButton.setBounds (w / 4 - 15, h - 40, 30, 30);
    fileButton.toFront (false);
    playButton.setBounds ((3 * w) / 4 - 15, h - 40, 30, 30);
    playButton.toFront (false);
    renderAgainButton.setBounds (w - 150, h - 40, 120, 30);
    rendersButton.setBounds (25, h - 40, 80, 30);
    rendersList.setBounds (getLocalBounds());
    // Fills the space between the two buttons with 8 pixels free at each side: at a width of 500
    // it runs from 148 to 352, between the file button's end at 140 and the play button's start at
    // 360.
    resultWaveform.setBounds (fileButton.getRight() + 8, h - 40, playButton.getX() - fileButton.getRight() - 16, 30);

    infoButton.setBounds (w - 30, 3, 22, 22);
    folderButton.setBounds (w - 55, 4, 20, 20);

    tokenStatus.setBounds (0, getTokenButton.getBottom() + 40, w, 20);
    tokenCheck.setBounds (tokenLabel.getBounds());
    serviceStatus.setBounds (20, 92, w - 40, 16);
    busyShield.setBounds (getLocalBounds());
    // Starts 30 pixels below the middle, because paintOverChildren() centres the progress text in
    // the window.
    cancelButton.setBounds (w / 2 - 50, h / 2 + 30, 100, 30);
}

//==============================================================================
void LarkhelmProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The session, the audio region and the artist dropdown come to the last branch: the window
    // keeps no copy of their state, so bringing the controls up to date is enough.
    if (source == &renderer)
        renderJobChanged();
    else if (source == &document)
        documentChanged();
    else
        updateControls();
}

// Works from the present state and not from what has just happened, so any event may call it. The
// order matters at both ends: the keyboard's place is read before any visibility changes, and
// handed on after the last change, when reachableControls() gives the new answer.
void LarkhelmProcessorEditor::updateControls()
{
    // A token the user typed shows the main controls only once the service has taken it;
    // a stored one shows them at once, while its catalogue is on the way.
    // Where the keyboard is, so that a control this update takes out of reach hands it on.
    auto* keyboardControl = FocusOrder::controlHolding (reachableControls(), juce::Component::getCurrentlyFocusedComponent());
    // The Cancel button still has the visibility of the previous update here, which tells whether
    // a render was running then. Read after the button is updated below, it would only repeat
    // isProcessing().
    const auto wasBusy = cancelButton.isVisible();

    const auto tokenHeld = session.holdsToken();
    // An interrupted render does not count as a result to drag or play, even if its file exists;
    // with a token held, the row offers to render again instead.
    const auto resultReady = isExistingPlainFile (resultFile) && ! resultInterrupted;
    // The source is looked up on disk at each update, so one deleted since it was chosen disables
    // the process button at the next update.
    const auto readyToProcess = isExistingPlainFile (audioSelectRegion.getSelectedFile())
                             && artistDropdown.hasArtistToRender()
                             && ! isProcessing();

    audioSelectRegion.setVisible (tokenHeld);
    artistDropdown.setVisible (tokenHeld);
    processButton.setVisible (tokenHeld);
    processButton.setEnabled (readyToProcess);
    pitchSlider.setVisible (tokenHeld);
    autoPredictButton.setVisible (tokenHeld);
    fileButton.setVisible (resultReady);
    playButton.setVisible (resultReady || resultMissing);
    renderAgainButton.setVisible (tokenHeld && resultInterrupted);
    resultWaveform.setFile (resultReady ? resultFile : juce::File());
    resultWaveform.setVisible (resultReady);
    resultWaveform.followPosition();
    // Until the keyring has answered, nobody can tell whether a token is stored.
    const auto readingToken = session.isReadingStoredToken();
    tokenCheck.setVisible (readingToken);
    getTokenButton.setVisible (! tokenHeld && ! readingToken);
    tokenLabel.setVisible (! tokenHeld && ! readingToken);
    tokenStatus.setText (session.getStatusText(), juce::dontSendNotification);
    // The session's status has two places: here under the token controls while no token is held,
    // and in serviceStatus above the artists once one is.
    tokenStatus.setVisible (! tokenHeld && ! readingToken && tokenStatus.getText().isNotEmpty());

    const auto missingAssets = session.getDownloader().getFailedCount();
    const auto assetLine = missingAssets == 0 ? juce::String()
                         : missingAssets == 1 ? juce::String ("1 picture or clip could not be loaded")
                                              : juce::String (missingAssets) + " pictures or clips could not be loaded";
    // The session's own message goes before the count of assets that failed, which shows only when
    // the session has nothing to say.
    serviceStatus.setText (session.getStatusText().isNotEmpty() ? session.getStatusText() : assetLine, juce::dontSendNotification);
    serviceStatus.setVisible (tokenHeld && serviceStatus.getText().isNotEmpty());

    // A catalogue in hand stays shown while a newer one is fetched.
    artistDropdown.loading = (isCheckingToken() || session.isRetrying()) && ! catalogue.getChildWithName (ids::models).isValid();
    artistDropdown.repaint();

    const auto renders = (int) document.getContents().renders.size();
    rendersButton.setButtonText ("Renders (" + juce::String (renders) + ")");
    rendersButton.setVisible (renders > 0);

    busyShield.setVisible (isProcessing());
    cancelButton.setVisible (isProcessing());

    if (isProcessing())
    {
        // Each call puts its component above the ones before, so the shield has to go first. Moved
        // last, it would cover Cancel and the renders button and swallow their clicks.
        busyShield.toFront (false);
        cancelButton.toFront (false);
        rendersButton.toFront (false);
    }

    // Over everything, the shield too, while it is open.
    if (rendersList.isVisible())
        rendersList.toFront (false);

    // A render started from the keyboard shows why this is needed: the shield has just put the
    // process button out of reach, so the keyboard goes to Cancel. When the render ends, wasBusy
    // sends it on to the result.
    if (keyboardControl != nullptr)
        handOnKeyboard (*keyboardControl, wasBusy);

    repaint();
}

//==============================================================================
bool LarkhelmProcessorEditor::isProcessing() const
{
    return renderer.isBusy();
}

int LarkhelmProcessorEditor::inferId() const
{
    return renderJob.getInferId();
}

// Brings the window in line with the document, for an edit, a restored project or a window just
// opened. The controls are set without notifications, since a notified change would be written
// back into the document.
void LarkhelmProcessorEditor::documentChanged()
{
    const auto& track = document.getContents();

    if ((int) pitchSlider.getValue() != track.pitch)
        pitchSlider.setValue (track.pitch, juce::dontSendNotification);

    autoPredictButton.setToggleState (track.autoPredict, juce::dontSendNotification);
    pitchSlider.setEnabled (! track.autoPredict);

    // The result row shows the newest finished (or cut off) render when that changes; a
    // result the job hands over meanwhile shows too (renderJobChanged).
    const auto* shown = document.latestShownRender();
    const auto key = shown != nullptr ? shown->key : juce::String();
    const auto result = shown != nullptr ? shown->result : juce::File();

    // The file is compared as well as the key, so a result that changes under the same key is
    // noticed. When neither has changed resultFile is left alone, so a pitch edit, for one, does
    // not push out a result that the renderer handed over.
    if (key != shownRenderKey || result != shownRenderResult)
    {
        shownRenderKey = key;
        shownRenderResult = result;

        // With no render to show, the row keeps the file it had, which may have come from the
        // renderer alone.
        if (shown != nullptr)
            resultFile = result;
    }

    // Both flags speak of the document's render, so they hold only while the row shows that
    // render's file. A different file taken from the renderer is marked neither interrupted nor
    // missing, and with no render to show both are false.
    resultInterrupted = shown != nullptr && shown->state == larkhelm::RenderState::interrupted && resultFile == result;
    // Missing means a finished render whose path leads to no file. A finished render without any
    // path is not reported as missing.
    resultMissing = shown != nullptr && shown->state == larkhelm::RenderState::done && resultFile == result
                 && result != juce::File() && ! result.existsAsFile();

    for (const auto& alert : document.takeAlerts())
        larkhelm::showWarningAlert (alert.title, alert.message);

    updateControls();
}

// Handles three cases in turn: a file that has gone, which only gives an alert; the document's
// finished render, played by its key; and any other file, played as a preview.
void LarkhelmProcessorEditor::playResult()
{
    if (resultFile != juce::File() && ! resultFile.existsAsFile())
    {
        larkhelm::showWarningAlert ("Error", "The result file is missing: " + resultFile.getFullPathName());
        return;
    }

    // The track's result plays as the renders list plays it, so a switch there continues
    // in time; a second press stops it.
    const auto* shown = document.findRender (shownRenderKey);

    // The file has to match too, because the row can show a result from the renderer while
    // shownRenderKey still names the document's render. Playing by key would then play a different
    // file from the one on show.
    if (shown != nullptr && shown->state == larkhelm::RenderState::done && shown->result == resultFile)
    {
        if (audioProcessor.getPlayingRenderKey() == shownRenderKey)
            audioProcessor.stopResultPlayback();
        else if (! audioProcessor.playResult (shownRenderKey))
            larkhelm::showWarningAlert ("Error", "Cannot play this file");

        return;
    }

    // The user's result stays where it is, whatever is wrong with it.
    if (! audioProcessor.togglePreview (resultFile))
        larkhelm::showWarningAlert ("Error", "Cannot play this file");

    resultWaveform.followPosition();
}

void LarkhelmProcessorEditor::timerCallback()
{
    // The repaint below still runs after the timer has stopped, so the last tick clears the
    // overlay from the window.
    if (! isProcessing())
        stopTimer();

    repaint();
}

// Runs for the renderer's change messages and also directly after a render is started, so it has
// to cope with finding nothing new.
void LarkhelmProcessorEditor::renderJobChanged()
{
    const auto jobResult = renderer.getLastResultFile();

    // Only a result that differs from the last one seen replaces the row. Otherwise each progress
    // message would put the old job's file back over a render chosen by documentChanged().
    if (jobResult != lastJobResult)
    {
        lastJobResult = jobResult;
        resultFile = jobResult;
        // The flags belonged to the render shown before. documentChanged() works them out again at
        // the document's next change.
        resultMissing = resultInterrupted = false;
    }

    for (const auto& alert : renderer.takeAlerts())
        larkhelm::showWarningAlert ("Error", alert);

    // About a result that did arrive: not an error of the render.
    for (const auto& note : renderer.takeNotes())
        larkhelm::showWarningAlert ("Result", note);

    // The overlay's text and percentage change without other repaints: ten a second.
    if (isProcessing())
        startTimer (100);
    else
        stopTimer();

    updateControls();
}

//==============================================================================
void LarkhelmProcessorEditor::setToken (juce::String newToken)
{
    // The session is told first, so the update that follows already shows the check in progress.
    // The main controls appear in a later update, once the session reports that it holds the
    // token.
    session.setTypedToken (newToken);
    updateControls();
}

bool LarkhelmProcessorEditor::isCheckingToken() const
{
    return session.isCheckingToken();
}

void LarkhelmProcessorEditor::cancelRender()
{
    // Stops all of the renderer's jobs, not just one. Nothing is updated here; the overlay and the
    // shield go when the renderer's change message arrives.
    renderer.cancelAll();
}

//==============================================================================
void LarkhelmProcessorEditor::toggleInfoScreen()
{
    // Sized here because resized() leaves this screen out. Its links are placed by its own
    // resized(), which this call sets off when the size changes.
    infoScreen.setBounds (0, 0, getWidth(), getHeight());
    infoScreen.toFront (false);
    infoScreen.setVisible (infoButton.getToggleState());
    // Raised after the screen, so that the button which opened it stays on top and can close it
    // again.
    infoButton.toFront (false);
}

void LarkhelmProcessorEditor::showRendersList (bool shown)
{
    rendersList.setBounds (getLocalBounds());
    rendersList.setVisible (shown);

    if (shown)
    {
        // The list covers the shield and Cancel as well, and paintOverChildren() draws no overlay
        // while it is open.
        rendersList.toFront (false);

        if (rendersList.listBox.isShowing())
            rendersList.listBox.grabKeyboardFocus();
    }
    else
    {
        // Comes before the keyboard moves, because this update decides whether the renders button
        // is visible and can take it.
        updateControls();

        if (rendersButton.isShowing())
            rendersButton.grabKeyboardFocus();
    }
}

void LarkhelmProcessorEditor::dragResultOut()
{
    // The second argument lets the receiving program move the file instead of copying it, so the
    // result may no longer be in its folder after a drop.
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({ resultFile.getFullPathName() }, true);
}

void LarkhelmProcessorEditor::copyResultPath()
{
    juce::SystemClipboard::copyTextToClipboard (resultFile.getFullPathName());
}

void LarkhelmProcessorEditor::revealResultFolder()
{
    // A desktop folder made or removed since the window opened moves the results.
    folderButton.setTooltip (larkhelm::describeResultFolder());
    auto folder = larkhelm::resultFolder();

    // Before the first result there may be no folder yet, and only an existing one can be
    // revealed.
    if (! folder.exists())
        folder.createDirectory();

    folder.revealToUser();
}
