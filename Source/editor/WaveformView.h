#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <optional>

/** The waveform of an audio file, read on the thumbnail cache's worker thread and kept in
    its cache, so that showing a file again costs no second read. With a position source
    it also draws the play position, moving while the preview plays.
*/
class WaveformView final : public juce::Component,
                           private juce::ChangeListener,
                           private juce::Timer
{
public:
    WaveformView();
    ~WaveformView() override;

    /** Shows this file's waveform; an empty file shows nothing. */
    void setFile (const juce::File&);
    const juce::File& getFile() const noexcept { return file; }

    /** True once the whole file has been read and something can be drawn. */
    bool hasWaveform() const;

    /** Where the play position is, in seconds into the file; nothing when it does not play. */
    void setPositionSource (std::function<std::optional<double>()>);

    /** Draws the play position given (nothing for none), for an owner that follows the
        position itself, as a list of many waveforms does with one clock for all.
    */
    void showPosition (std::optional<double> seconds);

    /** Follows the play position from now on, for as long as it has one inside the file:
        call it when playing may have started. It stops by itself when the position goes
        or reaches the end, so a window where nothing plays runs no timer for it.
    */
    void followPosition();

    /** True while the play position is being followed. */
    bool isFollowingPosition() const { return isTimerRunning(); }

    void paint (juce::Graphics&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    struct Shared;
    juce::SharedResourcePointer<Shared> shared;
    juce::AudioThumbnail thumbnail;
    juce::File file;
    std::function<std::optional<double>()> positionSource;
    std::optional<double> shownPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformView)
};
