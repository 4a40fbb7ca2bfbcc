/*
 * Lets the user pick the audio to render, by click, keyboard or file drop, and paints the choice.
 * Each way ends in loadFile(), which checks the file before it goes to the document. The document
 * holds the choice, and paint() and the waveform read it back through getSelectedFile(). Changes
 * made elsewhere come in through the document's change message, while the region's own change
 * message tells its listeners to look again. The document is not the region's own, so listening
 * has to end in the destructor.
 */
#include "service/audiofile/AudioFileCheck.h"
#include "editor/LarkhelmProcessorEditor.h"
#include "editor/WarningAlert.h"
#include "look/Palette.h"

using Region = LarkhelmProcessorEditor::AudioSelectRegion;

Region::AudioSelectRegion (larkhelm::TrackDocument& d)
    : juce::TextButton (juce::String()), document (d)
{
    addAndMakeVisible (waveform);
    addChildComponent (takeControls); // shown once a recorder is attached
    document.addChangeListener (this);
    waveform.setFile (getSelectedFile());

    // The mouse opens the dialog on its press (mouseDown); the keyboard through the click.
    onClick = [this] { openChooser(); };
}

juce::File Region::getSelectedFile() const
{
    return document.getContents().chosenFile.file;
}

void Region::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A take chosen by the processor, or a restored project.
    waveform.setFile (getSelectedFile());
    repaint();
}

void Region::attachRecorder (TakeRecorder& recorder)
{
    takeControls.attach (&recorder);
    takeControls.setVisible (true);
}

// At a height of 135 the waveform starts at 67 + 20 = 87 and is 67 - 26 = 41 high, which leaves 7
// pixels below it. Under a height of 52 it is held at zero instead of going negative.
void Region::resized()
{
    // Below the file name, which stays centred as it was before takes had waveforms.
    waveform.setBounds (8, getHeight() / 2 + 20, getWidth() - 16, juce::jmax (0, getHeight() / 2 - 26));
    takeControls.setBounds (getWidth() - 200, 6, 194, 30);
}

Region::~AudioSelectRegion()
{
    document.removeChangeListener (this);
    takeControls.attach (nullptr);
}

void Region::loadFile (juce::File file)
{
    const auto check = larkhelm::checkAudioFile (file);

    if (! check.isAccepted())
    {
        larkhelm::showWarningAlert (check.title, check.message);
        return;
    }

    document.chooseFile (file);
    waveform.setFile (file);
    sendChangeMessage();
}

void Region::mouseDown (const juce::MouseEvent&)
{
    // A press that arrives while a drag still hovers belongs to the drag.
    if (! isDraggingOver)
        openChooser();
}

void Region::openChooser()
{
    // The chooser is a member because it has to outlive this call: the dialog runs on and answers
    // later.
    chooser = std::make_unique<juce::FileChooser> ("Select Audio", juce::File(), "*.aiff,*.aif,*.wav,*.mp3", true);

    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safeThis = juce::Component::SafePointer<AudioSelectRegion> (this)] (const juce::FileChooser& fc) {
                              const auto result = fc.getResult();

                              // The region may have gone while the dialog was open, and a
                              // cancelled dialog gives an empty path.
                              if (safeThis == nullptr || result.getFullPathName().isEmpty())
                                  return;

                              safeThis->loadFile (result);
                              safeThis->repaint();
                          });
}

void Region::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (palette::panelBackground);

    juce::Path outline;
    outline.addRectangle (0.0f, 0.0f, (float) w, (float) h);

    const float dashLengths[] = { 3.0f, 3.0f };
    juce::Path dashed;
    juce::PathStrokeType (2.0f).createDashedStroke (dashed, outline, dashLengths, 2);

    g.setColour (isDraggingOver ? palette::accentMagenta : palette::faintLavender);
    g.fillPath (dashed);

    const auto selectedFile = getSelectedFile();

    if (selectedFile.existsAsFile())
    {
        g.drawText (selectedFile.getFileName(), 0, 0, w, h, juce::Justification::centred, true);
        return;
    }

    // A restored project whose file has gone: the user sees which file it was.
    if (selectedFile != juce::File())
    {
        g.setColour (palette::textLavender);
        g.drawText (selectedFile.getFileName() + " (missing)", 0, 0, w, h, juce::Justification::centred, true);
        return;
    }

    g.setColour (palette::textLavender);
    g.drawText ("Drag and drop or click to upload", 0, h / 2 + 10, w, h / 2 - 10, juce::Justification::centredTop, true);

    // A plus sign centred 5 pixels above the middle: at 460 by 135 one stroke runs from x 225 to
    // 235 at y 62, the other from y 57 to 67, and the text starts at 77.
    const auto cx = (float) (w / 2);
    const auto cy = (float) (h / 2);
    g.drawLine (cx - 5.0f, cy - 5.0f, cx + 5.0f, cy - 5.0f, 3.0f);
    g.drawLine (cx, cy - 10.0f, cx, cy, 3.0f);
}

bool Region::isInterestedInFileDrag (const juce::StringArray&)
{
    // Files of every type may hover; loadFile() judges them once dropped.
    return true;
}

void Region::fileDragEnter (const juce::StringArray&, int, int)
{
    isDraggingOver = true;
    repaint();
}

void Region::fileDragExit (const juce::StringArray&)
{
    isDraggingOver = false;
    repaint();
}

void Region::filesDropped (const juce::StringArray& files, int, int)
{
    // Cleared before loading, so the region loses its highlight and takes clicks again even when
    // the file is refused.
    isDraggingOver = false;
    repaint();

    if (! files.isEmpty())
        loadFile (juce::File (files[0]));

    // Listeners hear of every drop, also a refused one.
    sendChangeMessage();
}
