#pragma once

#include "catalogue/ArtistPictureCache.h"
#include "editor/HoverTooltips.h"
#include "editor/RendersList.h"
#include "editor/TakeControls.h"
#include "editor/WaveformView.h"
#include "editor/WindowResources.h"
#include "service/track/TrackDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

class LarkhelmProcessor;
class RenderJob;
class ServiceSession;
class TrackRenderer;

/** The plug-in window: token entry, artist chooser, audio file region, pitch controls,
    and the state of the processor's render job with its result row. Its children are
    public so that tests can drive the window the way a user would and read what it shows.

    A view: the token, the catalogue and the render belong to the processor's service
    session and render job, which outlive the window; it shows them and sends them
    commands. Nothing here waits on the network.
*/
class LarkhelmProcessorEditor final : public juce::AudioProcessorEditor,
                                      public juce::ChangeListener,
                                      public juce::Timer
{
public:
    //==============================================================================
    /** The artist chooser: a box showing the chosen artist, opening a popup of rows. */
    class ArtistDropdown final : public juce::Component,
                                 public juce::ChangeBroadcaster
    {
    public:
        /** One row of the popup: a mark, picture, name, "bio" tooltip and a play button.
            A click on the name chooses the artist alone; one on the mark (or Space on the
            highlighted row) marks it to be rendered with the others marked.
        */
        class ArtistMenuItem final : public juce::PopupMenu::CustomComponent,
                                     public juce::SettableTooltipClient
        {
        public:
            ArtistMenuItem (juce::ValueTree model, LarkhelmProcessor&);

            void getIdealSize (int& idealWidth, int& idealHeight) override;
            void paint (juce::Graphics&) override;
            void resized() override;
            void mouseDown (const juce::MouseEvent&) override;
            void mouseEnter (const juce::MouseEvent&) override;
            void mouseExit (const juce::MouseEvent&) override;
            bool keyPressed (const juce::KeyPress&) override;
            void focusGained (FocusChangeType) override;
            void focusLost (FocusChangeType) override;
            void focusOfChildComponentChanged (FocusChangeType) override;

            /** The box at the row's left edge that shows and toggles its mark. */
            juce::Rectangle<int> getMarkArea() const;

            /** Marks the row's artist or takes its mark away; a fifth mark is refused. */
            void toggleMark();

            LarkhelmProcessor& processor;
            juce::ValueTree model;
            juce::Image thumbnail;
            juce::DrawableButton playButton { "play", juce::DrawableButton::ImageOnButtonBackground };
            juce::SharedResourcePointer<ArtistPictureCache> pictures;

            /** The width a row asks the popup for. */
            static constexpr int minimumWidth = 240;

            /** Up and Down on a row: moves the keyboard to the row that many rows away. */
            std::function<void (ArtistMenuItem&, int rows)> onMove;

        private:
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtistMenuItem)
        };

        ArtistDropdown (juce::ValueTree catalogue, LarkhelmProcessor&);
        ~ArtistDropdown() override;

        /** The chosen artist's "artistName" as the catalogue offers it now, or empty text
            when none is chosen or the catalogue no longer offers it.
        */
        juce::String getSelectedArtistName() const;

        /** The chosen artist's row in the catalogue as it is now, or -1. The choice is kept
            by the artist's id, so it follows its artist wherever a new catalogue puts it.
        */
        int getSelectedIndex() const;

        /** True when an artist is chosen that the catalogue in hand does not offer. */
        bool isChosenArtistMissing() const;

        /** The names of the marked artists that the catalogue in hand offers, in the order
            marked: Process Audio renders each of them.
        */
        juce::StringArray getMarkedOfferedNames() const;

        /** True when Process Audio has an artist to render: marked ones, or the chosen one. */
        bool hasArtistToRender() const;

        /** What the closed chooser shows for marked artists: "3 artists: Tenor, Alto, Bass". */
        juce::String getMarksText() const;

        /** What the popup's result callback does: 0 for a dismissed popup. */
        void handlePopupResult (int itemId);

        /** Opens the popup: from a click, or from Space, Return or Down while focused, in
            which case the keyboard goes to the chosen artist's row (the first without one).
        */
        void showPopup (bool fromKeyboard);

        /** The rows of the open popup, top to bottom; empty while it is closed. */
        juce::Array<ArtistMenuItem*> getPopupRows() const;

        void mouseDown (const juce::MouseEvent&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void paint (juce::Graphics&) override;
        void resized() override;

        LarkhelmProcessor& processor;
        larkhelm::TrackDocument& document;
        juce::ValueTree catalogue;
        juce::Image thumbnail;
        juce::String thumbnailFor; ///< the id of the artist whose picture thumbnail is
        juce::SharedResourcePointer<ArtistPictureCache> pictures;
        juce::Component popupArea; ///< the open popup's parent, in the top-level component

        /** Set while the catalogue is on its way: the box says so instead of "Select Artist". */
        bool loading = false;

    private:
        juce::ValueTree chosenRecord() const;

        /** Up and Down in a popup that no row has the keyboard of yet (one a click opened). */
        struct PopupKeys final : juce::KeyListener
        {
            explicit PopupKeys (ArtistDropdown& d) : dropdown (d) {}
            bool keyPressed (const juce::KeyPress&, juce::Component*) override;
            ArtistDropdown& dropdown;
        };

        PopupKeys popupKeys { *this };
        bool popupUsedKeys = false; // hands the keyboard back to the chooser when the popup closes

        // The ids and names of the open popup's rows, as they were when it opened: a
        // catalogue that arrives meanwhile does not change what a row stands for.
        juce::StringArray offeredIds, offeredNames;

        // Space on the open popup's highlighted row toggles its mark (JUCE's popup would
        // otherwise take Space as Return).
        struct MarkKeys;
        std::unique_ptr<MarkKeys> markKeys;
        juce::Component::SafePointer<juce::Component> markKeysOn;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtistDropdown)
    };

    //==============================================================================
    /** The region where the audio file to convert is chosen or dropped. */
    class AudioSelectRegion final : public juce::TextButton,
                                    public juce::FileDragAndDropTarget,
                                    public juce::ChangeBroadcaster,
                                    private juce::ChangeListener
    {
    public:
        /** Shows and sets the chosen file of the track's document. */
        explicit AudioSelectRegion (larkhelm::TrackDocument&);
        ~AudioSelectRegion() override;

        /** Checks the file's type, readability and length; makes it the track's chosen
            file when accepted.
        */
        void loadFile (juce::File file);

        /** The track's chosen file, or an empty file. */
        juce::File getSelectedFile() const;

        /** Lets the Record button drive the processor's recorder; the processor makes a
            finished take the chosen file.
        */
        void attachRecorder (TakeRecorder&);

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        bool isInterestedInFileDrag (const juce::StringArray& files) override;
        void fileDragEnter (const juce::StringArray& files, int x, int y) override;
        void fileDragExit (const juce::StringArray& files) override;
        void filesDropped (const juce::StringArray& files, int x, int y) override;

        larkhelm::TrackDocument& document;
        bool isDraggingOver = false;
        std::unique_ptr<juce::FileChooser> chooser;
        WaveformView waveform;
        TakeControls takeControls;

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        /** The open-file dialog, from a press of the mouse or of Space or Return. */
        void openChooser();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSelectRegion)
    };

    //==============================================================================
    /** The information overlay with its links to the service's pages. */
    class InfoScreen final : public juce::Component
    {
    public:
        InfoScreen();
        ~InfoScreen() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        juce::HyperlinkButton buyCreditsLink, faqLink, privacyLink, pricingLink;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoScreen)
    };

    //==============================================================================
    explicit LarkhelmProcessorEditor (LarkhelmProcessor&);
    ~LarkhelmProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Tab from the window itself, and Space on the focused control, which presses it as
        Return does.
    */
    bool keyPressed (const juce::KeyPress&) override;

    /** Tab goes through reachableControls(). */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    /** The controls Tab reaches now, in reading order: top to bottom, left to right. While
        a render runs only Cancel; while the information screen shows, its toggle and links.
    */
    std::vector<juce::Component*> reachableControls();

    /** Repaints the busy overlay while a render runs. */
    void timerCallback() override;

    /** Shows the token entry or the main controls, and enables "Process Audio". */
    void updateControls();

    /** Hands a typed token to the session, which checks it by fetching the catalogue. */
    void setToken (juce::String newToken);

    /** Uploads the chosen file for the chosen artist; the processor's render job follows it. */
    void startRender();

    /** Stops the running renders without an alert. */
    void cancelRender();

    /** True while any render runs; the busy overlay covers the window. */
    bool isProcessing() const;

    /** The running job's id, -1 when none is being polled. */
    int inferId() const;

    /** True while the catalogue request of the current token is on its way. */
    bool isCheckingToken() const;

    //==============================================================================
    LarkhelmProcessor& audioProcessor;

    /** The processor's service session: it outlives this window. */
    ServiceSession& session;

    /** The typefaces, text caches and wordmark that every window of the process shares. */
    juce::SharedResourcePointer<WindowResources> windowResources;
    std::unique_ptr<juce::Drawable> wordmark;
    juce::Label tokenLabel;
    juce::TextButton getTokenButton { "Click here" };

    /** The processor's record of the user's work: this window only shows it. */
    larkhelm::TrackDocument& document;

    AudioSelectRegion audioSelectRegion { document };
    juce::TextButton processButton;
    juce::TextButton infoButton { "i" };
    juce::DrawableButton folderButton { "folder", juce::DrawableButton::ImageFitted };
    juce::TextButton autoPredictButton;
    juce::Slider pitchSlider;
    juce::DrawableButton playButton { "play", juce::DrawableButton::ImageFitted };
    juce::DrawableButton fileButton { "file", juce::DrawableButton::ImageFitted };
    HoverTooltips tooltipWindow { 700 };
    InfoScreen infoScreen;
    juce::ValueTree catalogue; ///< the session's catalogue (a handle to the same tree)
    ArtistDropdown artistDropdown { catalogue, audioProcessor };
    juce::File resultFile;
    WaveformView resultWaveform;

    /** In the result row, in place of a result, when the last render was cut off as the project closed. */
    juce::TextButton renderAgainButton { "Render Again" };

    /** In the result row: opens the list of the track's renders, with their count. */
    juce::TextButton rendersButton;

    /** The track's renders, newest first: a second view over the main view. */
    RendersList rendersList { audioProcessor };

    /** Opens or closes the renders list. */
    void showRendersList (bool shown);

    /** One line under the token entry: why the last token was not taken. */
    juce::Label tokenStatus;

    /** In the token entry's place while the stored token is read from the keyring. */
    juce::Label tokenCheck;

    /** One quiet line in the main view: that the service is unavailable, or else how many
        pictures or clips could not be loaded.
    */
    juce::Label serviceStatus;

    /** Lies over the controls while a render runs, so that they take no clicks. */
    juce::Component busyShield;
    juce::TextButton cancelButton { "Cancel" };

    /** The processor's first render job, which a single render runs on: it outlives this window. */
    RenderJob& renderJob;

    /** The processor's renderer, with every job of the renders in flight. */
    TrackRenderer& renderer;

private:
    void toggleInfoScreen();
    void dragResultOut();
    void copyResultPath();

    /** Makes every control reachable with Tab, outlined while it has the keyboard. */
    void setUpKeyboard();

    /** Moves the keyboard on from a control that an update has just taken out of reach. */
    void handOnKeyboard (juce::Component& from, bool wasBusy);
    void revealResultFolder();

    /** Follows the renderer's jobs: overlay, repaint clock, alerts. */
    void renderJobChanged();

    /** Follows the track's document: pitch, Auto Predict, the result row, its messages. */
    void documentChanged();

    void playResult();

    juce::File lastJobResult;
    juce::String shownRenderKey;
    juce::File shownRenderResult;
    bool resultMissing = false;     // the shown render's file is gone
    bool resultInterrupted = false; // the shown render was cut off

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LarkhelmProcessorEditor)
};
