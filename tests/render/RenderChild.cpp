#include "render/RenderChild.h"

#include "support/SandboxHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace larkhelm::test
{
RenderChild::RenderChild (const juce::StringArray& arguments, const char* token)
{
    const auto folder = freshFolder ("render-output");
    outFile = folder.getChildFile ("stdout");
    errFile = folder.getChildFile ("stderr");

    std::vector<std::string> environment;

    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable (*entry);

        if (variable.rfind ("DISPLAY=", 0) != 0 && variable.rfind ("LARKHELM_TOKEN=", 0) != 0)
            environment.push_back (variable);
    }

    if (token != nullptr)
        environment.push_back (std::string ("LARKHELM_TOKEN=") + token);

    std::vector<std::string> argumentStorage { LARKHELM_RENDER_PATH };

    for (const auto& argument : arguments)
        argumentStorage.push_back (argument.toStdString());

    std::vector<char*> argv, envp;

    for (auto& a : argumentStorage)
        argv.push_back (a.data());

    for (auto& e : environment)
        envp.push_back (e.data());

    argv.push_back (nullptr);
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    if (::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
    {
        pid = -1;
        ADD_FAILURE() << "cannot start " << LARKHELM_RENDER_PATH;
    }

    posix_spawn_file_actions_destroy (&actions);
}

RenderChild::~RenderChild()
{
    if (pid > 0 && ! ended)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
}

bool RenderChild::waitForExit (int timeoutMs)
{
    if (pid <= 0)
        return false;

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! ended)
    {
        int waitStatus = 0;
        const auto got = ::waitpid (pid, &waitStatus, WNOHANG);

        if (got == pid)
        {
            ended = true;
            status = WIFEXITED (waitStatus) ? WEXITSTATUS (waitStatus) : -1;
            break;
        }

        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (10);
    }

    return true;
}

void RenderChild::sendSignal (int signalNumber) const
{
    if (pid > 0 && ! ended)
        ::kill (pid, signalNumber);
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
    RenderChild child (arguments, token);
    RenderRun run;

    if (! child.waitForExit())
    {
        ADD_FAILURE() << "larkhelm-render did not end";
        return run;
    }

    run.status = child.exitStatus();
    run.results = child.outputLines();
    run.errors = child.standardError();
    return run;
}
} // namespace larkhelm::test
