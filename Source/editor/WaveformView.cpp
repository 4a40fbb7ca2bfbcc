#include "editor/WaveformView.h"

#include "look/Palette.h"
#include "service/threads/ThreadPresence.h"

/** The formats and the cache every waveform of the process shares; the cache's thread
    reads the files.
*/
struct WaveformView::Shared
{
    Shared()
    {
        formats.registerBasicFormats();

        // The cache's thread is JUCE's: its first time slice marks it as one of ours, so
        // that the cache's end waits for the thread's real end.
        cache->getTimeSliceThread().addTimeSliceClient (&mark);
    }

    ~Shared()
    {
        // The mark has been taken by the time the thread gets to the files of a window,
        // so the wait is short; a thread that never ran needs no waiting for.
        mark.taken.wait (1000);
        cache->getTimeSliceThread().removeTimeSliceClient (&mark);
        cache.reset();
        presence.waitUntilGone();
    }

    struct Mark final : juce::TimeSliceClient
    {
        explicit Mark (ThreadPresence& p) : presence (p) {}

        int useTimeSlice() override
        {
            presence.arrived();
            taken.signal();
            return -1; // once only
        }

        ThreadPresence& presence;
        juce::WaitableEvent taken { true };
    };

    juce::AudioFormatManager formats;
    ThreadPresence presence;
    std::unique_ptr<juce::AudioThumbnailCache> cache = std::make_unique<juce::AudioThumbnailCache> (32);
    Mark mark { presence };
};

namespace
{
// One thumbnail point per 256 samples: a ten-minute take at 48 kHz is about 110,000
// points, plenty for a row a few hundred pixels wide, and read in well under a second.
constexpr int samplesPerPoint = 256;
} // namespace

WaveformView::WaveformView()
    : thumbnail (samplesPerPoint, shared->formats, *shared->cache)
{
    setInterceptsMouseClicks (false, false);
    thumbnail.addChangeListener (this);
}

WaveformView::~WaveformView()
{
    thumbnail.removeChangeListener (this);
}

void WaveformView::setFile (const juce::File& newFile)
{
    if (newFile == file)
        return;

    file = newFile;

    if (file == juce::File() || ! file.existsAsFile())
        thumbnail.clear();
    else
        thumbnail.setSource (new juce::FileInputSource (file)); // read on the cache's thread

    repaint();
}

bool WaveformView::hasWaveform() const
{
    return file != juce::File() && thumbnail.isFullyLoaded() && thumbnail.getNumChannels() > 0 && thumbnail.getTotalLength() > 0.0;
}

void WaveformView::setPositionSource (std::function<std::optional<double>()> source)
{
    positionSource = std::move (source);
    followPosition();
}

void WaveformView::followPosition()
{
    if (positionSource == nullptr)
    {
        stopTimer();
        return;
    }

    timerCallback();

    if (shownPosition.has_value() && ! isTimerRunning())
        startTimerHz (30);
}

void WaveformView::showPosition (std::optional<double> seconds)
{
    if (seconds != shownPosition)
    {
        shownPosition = seconds;
        repaint();
    }
}

void WaveformView::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

void WaveformView::timerCallback()
{
    const auto position = positionSource != nullptr ? positionSource() : std::nullopt;

    if (position != shownPosition)
    {
        shownPosition = position;
        repaint();
    }

    // Past the end the line stands still at the right edge; until the file has been read
    // its length is unknown, so the position is followed until then.
    const auto length = thumbnail.isFullyLoaded() ? thumbnail.getTotalLength() : -1.0;

    if (! position.has_value() || (length >= 0.0 && *position >= length))
        stopTimer();
}

void WaveformView::paint (juce::Graphics& g)
{
    const auto length = thumbnail.getTotalLength();

    // A file deleted since it was chosen shows no waveform, as the region then shows no name.
    if (! file.existsAsFile() || thumbnail.getNumChannels() == 0 || length <= 0.0)
        return;

    const auto area = getLocalBounds();
    g.setColour (palette::trackViolet);
    thumbnail.drawChannels (g, area, 0.0, length, 1.0f);

    if (shownPosition.has_value())
    {
        const auto x = (float) area.getX() + (float) area.getWidth() * (float) juce::jlimit (0.0, 1.0, *shownPosition / length);
        g.setColour (palette::accentMagenta);
        g.drawLine (x, (float) area.getY(), x, (float) area.getBottom(), 2.0f);
    }
}
