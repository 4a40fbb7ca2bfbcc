#pragma once

#include "catalogue/ArtistPictureCache.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>

class LarkhelmProcessor;

/** The plug-in window: token entry, artist chooser, audio file region, pitch controls,
    the render job and its result row. Its children and job state are public so that
    tests can drive the window the way a user would and read what it shows.
*/
class LarkhelmProcessorEditor final : public juce::AudioProcessorEditor,
                                      public juce::ChangeListener,
                                      public juce::Timer,
                                      public juce::URL::DownloadTaskListener
{
public:
    //==============================================================================
    /** Fills the artist asset cache in the background, one transfer at a time. */
    class ArtistDownloader final : public juce::Thread,
                                   public juce::URL::DownloadTaskListener
    {
    public:
        ArtistDownloader();
        ~ArtistDownloader() override;

        /** Hands over a new model list; the running pass continues with it. Message thread. */
        void setModels (const juce::ValueTree& modelList);

        void run() override;
        void progress (juce::URL::DownloadTask*, juce::int64, juce::int64) override {}
        void finished (juce::URL::DownloadTask*, bool success) override;

        /** The pass's own copy of the model list, guarded by modelsLock. */
        juce::ValueTree models;

    private:
        /** Downloads one asset; false when the transfer could not be started or the
            thread was asked to stop. */
        bool download (const juce::URL& address, const juce::File& target);

        juce::CriticalSection modelsLock;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtistDownloader)
    };

    //==============================================================================
    /** The artist chooser: a box showing the chosen artist, opening a popup of rows. */
    class ArtistDropdown final : public juce::Component,
                                 public juce::ChangeBroadcaster,
                                 public juce::Timer
    {
    public:
        /** One row of the popup: picture, name, "bio" tooltip and a play button. */
        class ArtistMenuItem final : public juce::PopupMenu::CustomComponent,
                                     public juce::SettableTooltipClient
        {
        public:
            ArtistMenuItem (juce::ValueTree model, LarkhelmProcessor&);

            void getIdealSize (int& idealWidth, int& idealHeight) override;
            void paint (juce::Graphics&) override;
            void resized() override;
            void mouseDown (const juce::MouseEvent&) override;

            LarkhelmProcessor& processor;
            juce::ValueTree model;
            juce::Image thumbnail;
            juce::DrawableButton playButton { "play", juce::DrawableButton::ImageOnButtonBackground };
            juce::SharedResourcePointer<ArtistPictureCache> pictures;

            /** The width a row asks the popup for. */
            static constexpr int minimumWidth = 240;

        private:
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtistMenuItem)
        };

        ArtistDropdown (juce::ValueTree catalogue, LarkhelmProcessor&);
        ~ArtistDropdown() override;

        /** The chosen record's "artistName", or empty text when none is chosen. */
        juce::String getSelectedArtistName() const;

        /** What the popup's result callback does: 0 for a dismissed popup. */
        void handlePopupResult (int itemId);

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        void timerCallback() override {}

        LarkhelmProcessor& processor;
        juce::ValueTree catalogue;
        int selectedIndex = -1;
        juce::Image thumbnail;
        juce::SharedResourcePointer<ArtistPictureCache> pictures;
        juce::Component popupArea; ///< the open popup's parent, in the top-level component

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtistDropdown)
    };

    //==============================================================================
    /** The region where the audio file to convert is chosen or dropped. */
    class AudioSelectRegion final : public juce::TextButton,
                                    public juce::FileDragAndDropTarget,
                                    public juce::ChangeBroadcaster
    {
    public:
        AudioSelectRegion();
        ~AudioSelectRegion() override;

        /** Checks the file's type, readability and length; keeps it when accepted. */
        void loadFile (juce::File file);

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        bool isInterestedInFileDrag (const juce::StringArray& files) override;
        void fileDragEnter (const juce::StringArray& files, int x, int y) override;
        void fileDragExit (const juce::StringArray& files) override;
        void filesDropped (const juce::StringArray& files, int x, int y) override;

        bool isDraggingOver = false;
        juce::File selectedFile;
        std::unique_ptr<juce::FileChooser> chooser;

    private:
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

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void progress (juce::URL::DownloadTask*, juce::int64 bytesDownloaded, juce::int64 totalLength) override;
    void finished (juce::URL::DownloadTask* task, bool success) override;

    /** Shows the token entry or the main controls, and enables "Process Audio". */
    void updateControls();

    /** Takes a new token and checks it by fetching the catalogue. */
    void setToken (juce::String newToken);

    /** Fetches the catalogue with the current token (blocks the message thread). */
    void fetchCatalogue();

    /** Uploads the chosen file for the chosen artist and starts polling. */
    void startRender();

    /** One status poll of the running job. */
    void pollInferStatus();

    /** Downloads a finished job's result into the result folder. */
    void startResultDownload (juce::URL url);

    //==============================================================================
    ArtistDownloader artistDownloader;
    LarkhelmProcessor& audioProcessor;
    std::unique_ptr<juce::Drawable> wordmark;
    juce::Label tokenLabel;
    juce::TextButton getTokenButton { "Click here" };
    AudioSelectRegion audioSelectRegion;
    juce::TextButton processButton;
    juce::TextButton infoButton { "i" };
    juce::DrawableButton folderButton { "folder", juce::DrawableButton::ImageFitted };
    juce::TextButton autoPredictButton;
    juce::Slider pitchSlider;
    juce::DrawableButton playButton { "play", juce::DrawableButton::ImageFitted };
    juce::DrawableButton fileButton { "file", juce::DrawableButton::ImageFitted };
    juce::TooltipWindow tooltipWindow { nullptr, 700 };
    InfoScreen infoScreen;
    juce::String token;
    juce::ValueTree catalogue { "models" };
    ArtistDropdown artistDropdown { catalogue, audioProcessor };
    int inferId = -1;
    juce::String inferHash;
    std::atomic<float> downloadProgress { 0.0f };
    bool isProcessing = false;
    std::unique_ptr<juce::URL::DownloadTask> downloadTask;
    juce::URL resultUrl;
    juce::File resultFile;

private:
    void toggleInfoScreen();
    void dragResultOut();
    void revealResultFolder();

    /** Ends the job on the message thread once its transfer is over. */
    void resultDownloadEnded (const juce::File& target, bool success);

    /** Ends the job without a result and tells the user why. */
    void abandonJob (const juce::String& message);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LarkhelmProcessorEditor)
};
