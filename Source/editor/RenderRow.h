#pragma once

#include "catalogue/ArtistPictureCache.h"
#include "editor/WaveformView.h"
#include "service/track/TrackRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

class LarkhelmProcessor;

/** One row of the renders list: the artist's picture and name, the pitch and start, and
    either the render's progress with its Cancel, why it did not finish, or its result
    with Play, a drag handle, reveal in the file manager and the waveform. Shows what it
    is given; the list hands its buttons' presses to the processor and the document.
*/
class RenderRow final : public juce::Component
{
public:
    explicit RenderRow (LarkhelmProcessor&);
    ~RenderRow() override;

    /** Shows this render as it is now. */
    void show (const larkhelm::RenderRecord&, RenderProgress, bool selected, bool playing);

    /** Moves the waveform's play position (nothing when this row's result does not play). */
    void showPlayPosition (std::optional<double> seconds);

    const juce::String& getKey() const noexcept { return render.key; }
    const larkhelm::RenderRecord& getRender() const noexcept { return render; }

    /** The text that stands for the render's state: its progress, its failure, or empty
        for a result that plays.
    */
    const juce::String& getStatusText() const noexcept { return statusText; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void (const juce::String&key)> onPlay, onRemove, onSelect;

    juce::DrawableButton playButton { "Play", juce::DrawableButton::ImageFitted };
    juce::DrawableButton dragButton { "Drag", juce::DrawableButton::ImageFitted };
    juce::DrawableButton revealButton { "Show in Folder", juce::DrawableButton::ImageFitted };
    juce::TextButton cancelButton { "Cancel" };
    juce::TextButton removeButton { "Remove" };
    WaveformView waveform;

private:
    void updateVisibility();

    LarkhelmProcessor& processor;
    juce::SharedResourcePointer<ArtistPictureCache> pictures;
    larkhelm::RenderRecord render;
    juce::String statusText, detailsText;
    bool selected = false, playing = false, resultReady = false;
    juce::Image picture;
    juce::String pictureFor; // the artist id the picture is of

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RenderRow)
};
