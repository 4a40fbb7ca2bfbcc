// What an open window costs while nothing happens, measured from outside the process as
// the kernel counts it: each run starts this program again as a child that opens a real
// window in one state and then only runs the message loop, as the app does; after it has
// settled (1 s), the parent reads the run time and the wake-ups of each of the child's
// threads (/proc/<pid>/task/*/schedstat) over 5 s. The states:
//
//   bare      a plain JUCE component window of the editor's size: what JUCE itself costs
//   token     the editor showing the token entry
//   main      the editor with a token, the catalogue and its pictures, after one render,
//             its result in the result row
//   popup     the same with the artist popup open
//
//   larkhelm-bench-idle [runs per state, 5 by default] [states...]
//
// Prints, per state, the median share of one core and the wake-ups per second by thread.
// Needs an X display (run it under xvfb-run, as the tests run); the pointer stays where
// the X server put it, outside the window.

#include "BenchSupport.h"
#include "support/HostedEditor.h"
#include "support/Sandbox.h"

#include "catalogue/ServiceSession.h"
#include "editor/LarkhelmProcessorEditor.h"
#include "processor/LarkhelmProcessor.h"
#include "service/api/RenderJob.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace larkhelm::bench;

namespace
{
constexpr int settleMs = 1000;
constexpr int measureMs = 5000;

bool runUntil (const std::function<bool()>& done, int timeoutMs)
{
    return larkhelm::bench::runMessagesUntil (done, timeoutMs, 5);
}

//==============================================================================
/** The child: one window in one state, then the message loop alone until told to end. */
class IdleWindow
{
public:
    explicit IdleWindow (const juce::String& state) : scenario (state) {}

    ~IdleWindow()
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        editor.reset();
        processor.reset();
        bare.reset();
    }

    /** Brings the window into its state; false, with the reason on stderr, when it cannot. */
    bool prepare (const juce::File& take)
    {
        if (scenario == "bare")
        {
            bare = std::make_unique<Plain>();
            show (*bare);
            return true;
        }

        processor = std::make_unique<LarkhelmProcessor>();
        processor->getSettings()->setValue ("token", scenario == "token" ? juce::String() : BenchService::token());
        editor.reset (dynamic_cast<LarkhelmProcessorEditor*> (processor->createEditorIfNeeded()));

        if (editor == nullptr)
            return fail ("no editor");

        show (*editor);

        if (scenario == "token")
            return runUntil ([this] { return editor->tokenLabel.isVisible(); }, 10000) || fail ("no token entry");

        if (! runUntil ([this] { return editor->catalogue.getChildWithName ("models").getNumChildren() > 0; }, 30000))
            return fail ("the catalogue did not arrive");

        runUntil ([this] { return ! editor->session.getDownloader().isThreadRunning(); }, 30000);

        editor->audioSelectRegion.loadFile (take);
        editor->artistDropdown.handlePopupResult (1);

        if (! runUntil ([this] { return editor->processButton.isEnabled(); }, 5000))
            return fail ("\"Process Audio\" stayed disabled");

        editor->processButton.triggerClick();
        auto& job = processor->getRenderJob();

        if (! runUntil ([&] { return ! job.isBusy() && editor->resultFile.existsAsFile(); }, 60000))
            return fail ("the render did not deliver a result");

        if (scenario == "popup")
        {
            auto& dropdown = editor->artistDropdown;
            const auto centre = dropdown.getLocalBounds().getCentre().toFloat();
            const auto now = juce::Time::getCurrentTime();
            dropdown.mouseDown ({ juce::Desktop::getInstance().getMainMouseSource(), centre, juce::ModifierKeys::leftButtonModifier,
                                  juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                  juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                  juce::MouseInputSource::defaultTiltY, &dropdown, &dropdown, now, centre, now, 1, false });

            if (! runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 5000))
                return fail ("the popup did not open");
        }

        // What the steps above set going (the overlay, the download's end) winds down here.
        runUntil ([] { return false; }, 300);
        return true;
    }

private:
    struct Plain final : juce::Component
    {
        Plain() { setSize (500, 540); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
    };

    static void show (juce::Component& window)
    {
        // JUCE puts its X error handler in when it opens the display; ours goes over it.
        juce::Desktop::getInstance().getDisplays();
        ignoreXErrors();
        window.setTopLeftPosition (40, 40);
        window.addToDesktop (0);
        window.setVisible (true);
        ignoreXErrors();

        // The window the user works in has the keyboard (a popup closes in one that has not).
        window.setWantsKeyboardFocus (true);
        window.grabKeyboardFocus();
        runUntil ([] { return juce::Process::isForegroundProcess(); }, 2000);
    }

    static bool fail (const char* why)
    {
        std::fprintf (stderr, "idle window: %s\n", why);
        return false;
    }

    juce::String scenario;
    std::unique_ptr<Plain> bare;
    std::unique_ptr<LarkhelmProcessor> processor;
    larkhelm::test::HostedEditor<LarkhelmProcessorEditor> editor;
};

int runChild (const juce::String& state, int lifetimeMs)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto take = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Idle take.wav");

    if (! writeSilentWav (take, 1, 44100.0, 44100 * 2 * 2))
        return 1;

    {
        IdleWindow window (state);

        if (! window.prepare (take))
            return 1;

        // From here on only the message loop runs, woken by nothing but what the window
        // and JUCE ask for; one timer ends it.
        std::printf ("ready %d\n", (int) ::getpid());
        std::fflush (stdout);
        juce::Timer::callAfterDelay (lifetimeMs, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

    juce::DeletedAtShutdown::deleteAll();
    return 0;
}

//==============================================================================
/** One thread's counters as the kernel keeps them. */
struct ThreadCounters
{
    juce::String name;
    juce::int64 runNs = 0;
    juce::int64 slices = 0; // times it was put on a processor: its wake-ups, near enough
};

std::map<juce::String, ThreadCounters> readThreads (int pid)
{
    std::map<juce::String, ThreadCounters> threads;

    for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto fields = juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), " \n", "");

        if (fields.size() < 3)
            continue;

        ThreadCounters counters;
        counters.name = task.getFileName() == juce::String (pid) ? juce::String ("message thread")
                                                                 : task.getChildFile ("comm").loadFileAsString().trim();
        counters.runNs = fields[0].getLargeIntValue();
        counters.slices = fields[2].getLargeIntValue();
        threads[task.getFileName()] = counters;
    }

    return threads;
}

struct RunFigures
{
    double corePercent = 0.0;
    std::map<juce::String, double> wakeupsPerSecond; // by thread name
};

std::optional<RunFigures> measureOnce (const juce::String& program, const juce::String& state)
{
    juce::ChildProcess child;
    const auto lifetimeMs = settleMs + measureMs + 1000;

    if (! child.start (juce::StringArray { program, "--window", state, juce::String (lifetimeMs) }, juce::ChildProcess::wantStdOut))
        return std::nullopt;

    // Whatever the child prints before it is ready is passed over.
    int pid = 0;

    for (bool open = true; open && pid <= 0;)
    {
        juce::String line;
        char c = 0;

        while ((open = child.readProcessOutput (&c, 1) == 1) && c != '\n')
            line << c;

        if (line.startsWith ("ready "))
            pid = line.fromFirstOccurrenceOf ("ready ", false, false).getIntValue();
    }

    if (pid <= 0)
    {
        child.waitForProcessToFinish (60000);
        return std::nullopt;
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (settleMs));
    const auto before = readThreads (pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (std::chrono::milliseconds (measureMs));
    const auto after = readThreads (pid);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    child.waitForProcessToFinish (60000);

    RunFigures figures;
    juce::int64 runNs = 0;

    for (const auto& [tid, now] : after)
    {
        const auto earlier = before.find (tid);
        const auto ran = now.runNs - (earlier != before.end() ? earlier->second.runNs : 0);
        const auto slices = now.slices - (earlier != before.end() ? earlier->second.slices : 0);
        runNs += ran;
        figures.wakeupsPerSecond[now.name] += (double) slices / seconds;
    }

    figures.corePercent = 100.0 * ((double) runNs / 1.0e9) / seconds;
    return figures;
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

const char* goalOf (const juce::String& state)
{
    return state == "main" || state == "token" ? "  (goal <= 0.3 %)" : state == "popup" ? "  (goal <= 0.5 %)"
                                                                                        : "";
}

int runParent (const juce::String& program, int runs, juce::StringArray states)
{
    const larkhelm::test::ScopedSandbox home ({ "larkhelm-bench" });
    BenchService service (0.2, 0);

    if (! service.isReady())
        return 1;

    std::printf ("An open window doing nothing: share of one core and wake-ups per second, median of %d runs of %.0f s each\n",
                 runs, measureMs / 1000.0);

    for (const auto& state : states)
    {
        std::vector<double> cpu;
        std::map<juce::String, std::vector<double>> wakeups;

        for (int i = 0; i < runs; ++i)
        {
            const auto figures = measureOnce (program, state);

            if (! figures.has_value())
            {
                std::fprintf (stderr, "state %s: the window did not open\n", state.toRawUTF8());
                return 1;
            }

            cpu.push_back (figures->corePercent);

            for (const auto& [name, rate] : figures->wakeupsPerSecond)
                wakeups[name].push_back (rate);
        }

        std::printf ("%-6s %6.3f %% of a core (runs %.3f to %.3f)%s\n", state.toRawUTF8(), median (cpu),
                     *std::min_element (cpu.begin(), cpu.end()), *std::max_element (cpu.begin(), cpu.end()), goalOf (state));

        double total = 0.0;

        for (auto& [name, rates] : wakeups)
        {
            rates.resize ((size_t) runs, 0.0); // a thread that did not run in every run woke 0 times there
            const auto rate = median (rates);
            total += rate;

            if (rate >= 0.1)
                std::printf ("         %-18s %7.1f wake-ups/s\n", name.toRawUTF8(), rate);
        }

        std::printf ("         %-18s %7.1f wake-ups/s\n", "all threads", total);
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 4 && juce::String (argv[1]) == "--window")
        return runChild (argv[2], juce::String (argv[3]).getIntValue());

    const auto runs = argc >= 2 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 5;
    juce::StringArray states;

    for (int i = 2; i < argc; ++i)
        states.add (argv[i]);

    if (states.isEmpty())
        states = { "bare", "token", "main", "popup" };

    return runParent (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(), runs, states);
}
