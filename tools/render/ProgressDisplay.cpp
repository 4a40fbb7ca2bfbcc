/*
 * Shows the progress of a batch as text, with result paths on one stream and messages for a person
 * on the other. The plain display writes a line when a render enters a new step; the terminal
 * display keeps a block of bars below the other output and redraws it. Whatever the terminal
 * display prints must come between eraseBars and drawBars, which share linesDrawn to know how far
 * up the block begins. Renders are told apart by their index, not by file name.
 */
#include "ProgressDisplay.h"

#include "TerminalText.h"

#include <sys/ioctl.h>
#include <unistd.h>

juce::String larkhelm::stepName (RenderJob::Step step)
{
    switch (step)
    {
        case RenderJob::Step::uploading: return "uploading";
        case RenderJob::Step::rendering: return "rendering";
        case RenderJob::Step::downloading: return "downloading";
        case RenderJob::Step::idle: break;
    }

    return "waiting";
}

juce::String larkhelm::renderName (const larkhelm::FileProgress& file, bool fullPath)
{
    const auto name = fullPath ? file.input.getFullPathName() : file.input.getFileName();
    return file.artist.isEmpty() ? name : name + " (" + file.artist + ")";
}

// Builds one line with the name on the left and the bar, step and percentage on the right. With a
// barWidth of 20 the right part takes 40 characters, so 79 columns leave 39 for the name. A
// progress of 0.456 fills 9 of the 20 places and shows 46%.
juce::String larkhelm::formatProgressBar (const larkhelm::FileProgress& file, int columns, int barWidth)
{
    // Only transfers know how far they are; rendering and unknown lengths show no figure.
    const auto known = file.step != RenderJob::Step::rendering && file.progress >= 0.0f;
    const auto share = known ? juce::jlimit (0.0f, 1.0f, file.progress) : 0.0f;
    const auto filled = juce::roundToInt (share * (float) barWidth);

    juce::String bar;
    bar << " [" << juce::String::repeatedString ("#", filled) << juce::String::repeatedString ("-", barWidth - filled) << "] "
        << larkhelm::stepName (file.step).paddedRight (' ', 11) << " "
        << (known ? (juce::String (juce::roundToInt (share * 100.0f)) + "%").paddedLeft (' ', 4) : juce::String ("    "));

    // Escaped before it is measured, so that the cut below counts the characters really printed.
    auto name = larkhelm::escapeControlCharacters (larkhelm::renderName (file));
    // At least four, so that a shortened name keeps one character before its three dots.
    const auto room = juce::jmax (4, columns - bar.length());

    if (name.length() > room)
        name = name.substring (0, room - 3) + "...";

    // The last cut matters when the bar alone is too wide: at 30 columns the line would be 44
    // long. A negative width gives an empty line.
    return (name.paddedRight (' ', room) + bar).substring (0, juce::jmax (columns, 0));
}

//==============================================================================
ProgressDisplay::ProgressDisplay (std::FILE* resultStream, std::FILE* messageStream)
    : results (resultStream), messages (messageStream)
{
}

void ProgressDisplay::refused (const juce::File& input, const juce::String& why)
{
    writeMessage (input.getFullPathName() + ": " + why);
}

void ProgressDisplay::writeResult (const juce::File& file)
{
    // A script reading the paths gets them as they are; a person, escaped.
    const auto path = ::isatty (::fileno (results)) == 1 ? larkhelm::escapeControlCharacters (file.getFullPathName())
                                                         : file.getFullPathName();
    std::fputs ((path + "\n").toRawUTF8(), results);
    // Flushed at once, so that a path reaches its reader when its render ends and lands before
    // bars drawn on the same terminal.
    std::fflush (results);
}

void ProgressDisplay::writeMessage (const juce::String& line)
{
    // Every message is one line for a person, whatever names and reasons it holds.
    std::fputs ((larkhelm::escapeControlCharacters (line) + "\n").toRawUTF8(), messages);
    std::fflush (messages);
}

std::unique_ptr<ProgressDisplay> ProgressDisplay::create (std::FILE* resultStream, std::FILE* messageStream, bool redrawInPlace)
{
    if (redrawInPlace)
        return std::make_unique<TerminalProgressDisplay> (resultStream, messageStream);

    return std::make_unique<PlainProgressDisplay> (resultStream, messageStream);
}

//==============================================================================
PlainProgressDisplay::PlainProgressDisplay (std::FILE* resultStream, std::FILE* messageStream)
    : ProgressDisplay (resultStream, messageStream)
{
}

// Called many times during one step, so it remembers the last step shown for each index and writes
// only on a change.
void PlainProgressDisplay::update (const juce::Array<larkhelm::FileProgress>& running)
{
    for (const auto& file : running)
    {
        if (file.step == RenderJob::Step::idle)
            continue;

        const auto found = shownSteps.find (file.index);

        if (found != shownSteps.end() && found->second == file.step)
            continue;

        shownSteps[file.index] = file.step;
        writeMessage (larkhelm::renderName (file) + ": " + larkhelm::stepName (file.step));
    }
}

void PlainProgressDisplay::rendered (const larkhelm::FileProgress& file, const juce::File& result)
{
    shownSteps.erase (file.index);
    writeMessage (larkhelm::renderName (file) + ": done");
    writeResult (result);
}

void PlainProgressDisplay::failed (const larkhelm::FileProgress& file, const juce::String& why)
{
    shownSteps.erase (file.index);
    writeMessage (larkhelm::renderName (file, true) + ": " + why);
}

//==============================================================================
TerminalProgressDisplay::TerminalProgressDisplay (std::FILE* resultStream, std::FILE* messageStream)
    : ProgressDisplay (resultStream, messageStream)
{
}

void TerminalProgressDisplay::refused (const juce::File& input, const juce::String& why)
{
    // A message written below the bars would make the next erase start from the wrong line.
    eraseBars();
    ProgressDisplay::refused (input, why);
    drawBars();
}

void TerminalProgressDisplay::update (const juce::Array<larkhelm::FileProgress>& running)
{
    // Kept as a copy, because the bars are drawn again after each message without a new update.
    shown = running;
    eraseBars();
    drawBars();
}

void TerminalProgressDisplay::rendered (const larkhelm::FileProgress& file, const juce::File& result)
{
    eraseBars();
    // Without this, drawBars would bring back the bar of a render that has ended.
    shown.removeIf ([&file] (const larkhelm::FileProgress& f) { return f.index == file.index; });
    writeResult (result);
    drawBars();
}

void TerminalProgressDisplay::failed (const larkhelm::FileProgress& file, const juce::String& why)
{
    eraseBars();
    shown.removeIf ([&file] (const larkhelm::FileProgress& f) { return f.index == file.index; });
    writeMessage (larkhelm::renderName (file, true) + ": " + why);
    drawBars();
}

void TerminalProgressDisplay::finish()
{
    eraseBars();
    shown.clear();
}

void TerminalProgressDisplay::eraseBars()
{
    // Many terminals take a move of 0 lines as 1, which would erase a line that is not a bar.
    if (linesDrawn == 0)
        return;

    // Back to the first bar's line, then clear to the end of the screen.
    std::fprintf (messages, "\x1b[%dA\r\x1b[J", linesDrawn);
    std::fflush (messages);
    // A second erase without a draw in between must not climb into the output above.
    linesDrawn = 0;
}

void TerminalProgressDisplay::drawBars()
{
    // One column short of the width: a full line would wrap on some terminals and
    // move the cursor one line further than counted.
    const auto columns = terminalColumns() - 1;
    juce::String text;

    for (const auto& file : shown)
        text << larkhelm::formatProgressBar (file, columns) << "\n";

    std::fputs (text.toRawUTF8(), messages);
    std::fflush (messages);
    // Each bar is cut to fit the width, so bars and screen lines are equal in number. The cursor
    // now stands on the line below the last bar.
    linesDrawn = shown.size();
}

// Asked again for each drawing, so a resized window counts from the next redraw on. When the
// stream is no terminal, or reports fewer than 20 columns, 80 is used.
int TerminalProgressDisplay::terminalColumns() const
{
    winsize size {};

    if (::ioctl (::fileno (messages), TIOCGWINSZ, &size) == 0 && size.ws_col >= 20)
        return size.ws_col;

    return 80;
}
