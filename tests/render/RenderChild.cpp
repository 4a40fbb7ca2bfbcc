/*
 * Starts larkhelm-render for the tests and gathers what it printed. childOptions() turns
 * arguments, token and variables into the options of a ChildProgram, RenderChild wraps that
 * program for tests that act while it runs, and runRender() waits for the end and returns status
 * and output together.
 */
#include "render/RenderChild.h"

#include <gtest/gtest.h>

namespace larkhelm::test
{
namespace
{
ChildProgram::Options childOptions (const juce::StringArray& arguments, RenderChild::Options options)
{
    ChildProgram::Options child;
    child.arguments = { LARKHELM_RENDER_PATH };

    for (const auto& argument : arguments)
        child.arguments.push_back (argument.toStdString());

    auto removed = options.unset;
    // Removed whatever the caller asks for, so a token in the environment of the test run cannot
    // reach the child by accident.
    removed.insert (removed.end(), { "DISPLAY", "LARKHELM_TOKEN" });
    auto added = options.environment;

    // An empty token still sets the variable, to an empty value; only null leaves it out.
    if (options.token != nullptr)
        added.push_back (std::string ("LARKHELM_TOKEN=") + options.token);

    child.environment = ChildProgram::environmentWith (removed, added);
    child.standardInput = options.standardInput;
    child.errorsOnTerminal = options.errorsOnTerminal;
    return child;
}

RenderChild::Options withToken (const char* token)
{
    RenderChild::Options options;
    options.token = token;
    return options;
}
} // namespace

RenderChild::RenderChild (const juce::StringArray& arguments, const char* token)
    : RenderChild (arguments, withToken (token))
{
}

RenderChild::RenderChild (const juce::StringArray& arguments, Options options)
    : child (childOptions (arguments, std::move (options)))
{
    // A constructor cannot use ASSERT, which returns from the function. The test carries on, and
    // started() tells whether there is a child.
    if (! child.started())
        ADD_FAILURE() << "cannot start " << LARKHELM_RENDER_PATH;
}

juce::StringArray RenderChild::outputLines() const
{
    auto lines = juce::StringArray::fromLines (standardOutput());
    lines.removeEmptyStrings();
    return lines;
}

juce::StringArray RenderChild::errorLinesWith (const juce::String& text) const
{
    juce::StringArray found;

    for (const auto& line : juce::StringArray::fromLines (standardError()))
        if (line.contains (text))
            found.add (line);

    return found;
}

RenderRun runRender (const juce::StringArray& arguments, const char* token)
{
    return runRender (arguments, withToken (token));
}

RenderRun runRender (const juce::StringArray& arguments, RenderChild::Options options)
{
    RenderChild child (arguments, std::move (options));
    RenderRun run;

    if (! child.waitForExit())
    {
        ADD_FAILURE() << "larkhelm-render did not end:\n"
                      << child.standardError();
        // After a timeout the status is still -1 and the results are empty.
        return run;
    }

    run.status = child.exitStatus();
    run.results = child.outputLines();
    run.errors = child.standardError();
    return run;
}
} // namespace larkhelm::test
