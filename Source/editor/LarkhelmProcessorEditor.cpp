#include "editor/LarkhelmProcessorEditor.h"

#include "BinaryData.h"
#include "catalogue/CatalogueFetch.h"
#include "editor/BusyOverlay.h"
#include "editor/EditorIcons.h"
#include "look/LH_LookAndFeel.h"
#include "look/Palette.h"
#include "processor/LarkhelmProcessor.h"
#include "service/ResultFile.h"
#include "service/ServiceConfig.h"

namespace
{
bool isExistingPlainFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile();
}
} // namespace

LarkhelmProcessorEditor::LarkhelmProcessorEditor (LarkhelmProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p)
{
    // Owned by JUCE from here on: it outlives this window, so menus and alerts drawn
    // after the window has closed still find it.
    juce::Desktop::getInstance().setDefaultLookAndFeel (new LH_LookAndFeel());

    wordmark = juce::Drawable::createFromImageData (BinaryData::wordmark_svg, BinaryData::wordmark_svgSize);

    addAndMakeVisible (tokenLabel);
    tokenLabel.setText ("token", juce::dontSendNotification);
    tokenLabel.setEditable (true, false, false);
    tokenLabel.setColour (juce::Label::textColourId, palette::labelLavender);
    tokenLabel.setColour (juce::Label::outlineColourId, palette::labelLavender);
    tokenLabel.onTextChange = [this] { setToken (tokenLabel.getText()); };

    addAndMakeVisible (getTokenButton);
    getTokenButton.setColour (juce::TextButton::textColourOffId, palette::textLavender.withMultipliedBrightness (2.0f));
    getTokenButton.setColour (juce::TextButton::buttonColourId, palette::faintLavender);
    getTokenButton.onClick = [] { juce::URL (webBaseUrl() + "dashboard/profile").launchInDefaultBrowser(); };

    addChildComponent (infoScreen);

    addAndMakeVisible (infoButton);
    infoButton.setClickingTogglesState (true);
    infoButton.onClick = [this] { toggleInfoScreen(); };
    infoButton.setColour (juce::TextButton::textColourOffId, palette::labelLavender);
    infoButton.setColour (juce::TextButton::buttonColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x54));
    infoButton.setColour (juce::TextButton::buttonOnColourId, palette::accentMagenta);
    infoButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);

    const auto pageIcon = editorIcons::createPageIcon();
    fileButton.setImages (pageIcon.get());
    addAndMakeVisible (fileButton);
    fileButton.setTriggeredOnMouseDown (true);
    fileButton.onClick = [this] { dragResultOut(); };
    fileButton.setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    const auto folderIcon = editorIcons::createFolderIcon();
    addAndMakeVisible (folderButton);
    folderButton.setImages (folderIcon.get());
    folderButton.onClick = [this] { revealResultFolder(); };

    const auto playIcon = editorIcons::createPlayIcon (false);
    const auto playIconDisabled = editorIcons::createPlayIcon (true);
    playButton.setImages (playIcon.get(), nullptr, nullptr, playIconDisabled.get());
    addAndMakeVisible (playButton);
    playButton.onClick = [this] { audioProcessor.togglePreview (resultFile); };

    addAndMakeVisible (audioSelectRegion);
    audioSelectRegion.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    audioSelectRegion.addChangeListener (this);

    addAndMakeVisible (autoPredictButton);
    autoPredictButton.setButtonText ("Auto Predict");
    autoPredictButton.setClickingTogglesState (true);
    autoPredictButton.setColour (juce::TextButton::buttonColourId, palette::trackViolet);
    autoPredictButton.setColour (juce::TextButton::textColourOffId, palette::labelLavender);
    autoPredictButton.setColour (juce::TextButton::buttonOnColourId, palette::accentMagenta);
    autoPredictButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    autoPredictButton.onClick = [this] { pitchSlider.setEnabled (! autoPredictButton.getToggleState()); };

    addAndMakeVisible (pitchSlider);
    pitchSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    pitchSlider.setColour (juce::Slider::trackColourId, palette::trackViolet);
    pitchSlider.setColour (juce::Slider::backgroundColourId, palette::trackViolet);
    pitchSlider.setColour (juce::Slider::thumbColourId, palette::accentMagenta);
    pitchSlider.setRange (-12.0, 12.0, 1.0);
    pitchSlider.setDoubleClickReturnValue (true, 0.0);
    pitchSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    pitchSlider.onValueChange = [this] { repaint(); };

    addAndMakeVisible (processButton);
    processButton.setButtonText ("Process Audio");
    processButton.setColour (juce::TextButton::textColourOffId, palette::textLavender);
    processButton.setColour (juce::TextButton::textColourOnId, palette::textLavender);
    processButton.setColour (juce::TextButton::buttonColourId, palette::accentMagenta);
    processButton.setColour (juce::TextButton::buttonOnColourId, palette::accentMagenta);
    processButton.onClick = [this] { startRender(); };

    addAndMakeVisible (artistDropdown);
    artistDropdown.addChangeListener (this);

    const auto storedToken = audioProcessor.getSettings()->getValue ("token", {});

    if (storedToken.isNotEmpty())
        setToken (storedToken);

    setSize (500, 540);
    updateControls();
}

//==============================================================================
void LarkhelmProcessorEditor::paint (juce::Graphics& g)
{
    const auto w = getWidth();

    g.fillAll (palette::editorBackground);

    if (wordmark != nullptr)
        wordmark->drawWithin (g, juce::Rectangle<int> (75, 10, w - 150, 90).toFloat(),
                              juce::RectanglePlacement::onlyReduceInSize, 1.0f);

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

        if (isExistingPlainFile (resultFile))
        {
            g.setColour (juce::Colour (0xFFD3D3D3));
            g.drawText (resultFile.getFileName(), w / 3, fileButton.getY() - 5, w / 3, fileButton.getHeight() + 10,
                        juce::Justification::centred, true);
        }
    }
}

void LarkhelmProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    if (! isProcessing)
        return;

    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xBF));
    g.setColour (juce::Colour (0xFFD3D3D3));
    g.drawText (busyOverlayText (downloadProgress.load (std::memory_order_relaxed), juce::Time::getMillisecondCounter()),
                getLocalBounds(), juce::Justification::centred, true);
}

void LarkhelmProcessorEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    tokenLabel.setBounds (w / 4, h / 2 - 10, w / 2, 30);
    getTokenButton.setBounds (tokenLabel.getX(), tokenLabel.getBottom() + 20, tokenLabel.getWidth(), 30);
    artistDropdown.setBounds (20, 110, w - 40, 45);

    const auto y1 = 110 + artistDropdown.getHeight() + 4;
    audioSelectRegion.setBounds (20, y1, w - 40, h / 4);

    const auto y2 = y1 + audioSelectRegion.getHeight() + 100;
    autoPredictButton.setBounds (60, y2, w / 4, 22);

    const auto y3 = y2 + autoPredictButton.getHeight();
    pitchSlider.setBounds (18, y3, w - 36, 22);
    processButton.setBounds (20, y3 + pitchSlider.getHeight() + 4, w - 40, 45);

    fileButton.setBounds (w / 4 - 15, h - 40, 30, 30);
    fileButton.toFront (false);
    playButton.setBounds ((3 * w) / 4 - 15, h - 40, 30, 30);
    playButton.toFront (false);

    infoButton.setBounds (w - 30, 3, 22, 22);
    folderButton.setBounds (w - 55, 4, 20, 20);
}

//==============================================================================
void LarkhelmProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateControls();
}

void LarkhelmProcessorEditor::updateControls()
{
    const auto tokenHeld = token.isNotEmpty();
    const auto resultReady = isExistingPlainFile (resultFile);
    const auto readyToProcess = isExistingPlainFile (audioSelectRegion.selectedFile)
                                && artistDropdown.getSelectedArtistName().isNotEmpty();

    audioSelectRegion.setVisible (tokenHeld);
    artistDropdown.setVisible (tokenHeld);
    processButton.setVisible (tokenHeld);
    processButton.setEnabled (readyToProcess);
    pitchSlider.setVisible (tokenHeld);
    autoPredictButton.setVisible (tokenHeld);
    fileButton.setVisible (resultReady);
    playButton.setVisible (resultReady);
    getTokenButton.setVisible (! tokenHeld);
    tokenLabel.setVisible (! tokenHeld);

    repaint();
}

//==============================================================================
void LarkhelmProcessorEditor::setToken (juce::String newToken)
{
    token = newToken;
    fetchCatalogue();
}

void LarkhelmProcessorEditor::fetchCatalogue()
{
    refreshCatalogue (catalogue, token, *audioProcessor.getSettings(), artistDownloader, [this] { updateControls(); });
}

//==============================================================================
void LarkhelmProcessorEditor::toggleInfoScreen()
{
    infoScreen.setBounds (0, 0, getWidth(), getHeight());
    infoScreen.toFront (false);
    infoScreen.setVisible (infoButton.getToggleState());
    infoButton.toFront (false);
}

void LarkhelmProcessorEditor::dragResultOut()
{
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({ resultFile.getFullPathName() }, true);
}

void LarkhelmProcessorEditor::revealResultFolder()
{
    auto folder = resultFolder();

    if (! folder.exists())
        folder.createDirectory();

    folder.revealToUser();
}
