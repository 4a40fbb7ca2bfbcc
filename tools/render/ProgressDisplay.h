#pragma once

#include "service/api/RenderJob.h"

#include <cstdio>
#include <map>

namespace larkhelm
{
/** Where one file of the batch stands. */
struct FileProgress
{
    int index = 0; ///< its place on the command line, which tells apart files of one name
    juce::File input;
    RenderJob::Step step = RenderJob::Step::idle;
    float progress = 0.0f; ///< 0 to 1, negative when the length is unknown
    juce::String artist;   ///< set when the batch renders several voices: which one this is
};

/** The name a progress or failure line gives the render: the file's name, or with several
    voices "Take 1.wav (Tenor)"; its full path when fullPath is set.
*/
juce::String renderName (const FileProgress&, bool fullPath = false);

/** The word for a step, as the progress lines show it. */
juce::String stepName (RenderJob::Step);

/** One progress bar: the file's name, the step, a bar of barWidth cells and the
    percentage, in at most `columns` characters (the name is shortened to fit).
*/
juce::String formatProgressBar (const FileProgress&, int columns, int barWidth = 20);
} // namespace larkhelm

/** What the batch shows: result paths on standard output, everything else on standard
    error, with control characters in names and reasons escaped. The results' lines go through here too, so that on a terminal they never land
    inside the progress bars.
*/
class ProgressDisplay
{
public:
    virtual ~ProgressDisplay() = default;

    /** A file the checks turned away, and why. */
    virtual void refused (const juce::File& input, const juce::String& why);

    /** The files in flight, often (a few times a second and at each change of step). */
    virtual void update (const juce::Array<larkhelm::FileProgress>& running) = 0;

    virtual void rendered (const larkhelm::FileProgress&, const juce::File& result) = 0;
    virtual void failed (const larkhelm::FileProgress&, const juce::String& why) = 0;

    /** The batch is over: leave the terminal clean. */
    virtual void finish() {}

    /** A redrawn display when redrawInPlace (see canRedrawProgress), else plain lines. */
    static std::unique_ptr<ProgressDisplay> create (std::FILE* results, std::FILE* messages, bool redrawInPlace);

protected:
    ProgressDisplay (std::FILE* results, std::FILE* messages);

    void writeResult (const juce::File&);
    void writeMessage (const juce::String& line);

    std::FILE* results;
    std::FILE* messages;
};

/** Plain lines: "Take 1.wav: uploading", "Take 1.wav: rendering", ... "Take 1.wav: done". */
class PlainProgressDisplay final : public ProgressDisplay
{
public:
    PlainProgressDisplay (std::FILE* results, std::FILE* messages);

    void update (const juce::Array<larkhelm::FileProgress>&) override;
    void rendered (const larkhelm::FileProgress&, const juce::File& result) override;
    void failed (const larkhelm::FileProgress&, const juce::String& why) override;

private:
    std::map<int, RenderJob::Step> shownSteps;
};

/** A bar per file in flight, redrawn in place with the terminal's cursor controls. */
class TerminalProgressDisplay final : public ProgressDisplay
{
public:
    TerminalProgressDisplay (std::FILE* results, std::FILE* messages);

    void refused (const juce::File& input, const juce::String& why) override;
    void update (const juce::Array<larkhelm::FileProgress>&) override;
    void rendered (const larkhelm::FileProgress&, const juce::File& result) override;
    void failed (const larkhelm::FileProgress&, const juce::String& why) override;
    void finish() override;

private:
    void eraseBars();
    void drawBars();
    int terminalColumns() const;

    juce::Array<larkhelm::FileProgress> shown;
    int linesDrawn = 0;
};
