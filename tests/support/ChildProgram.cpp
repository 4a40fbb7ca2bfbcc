/*
 * Spawns a program with its standard streams redirected and collects what it writes on a reader
 * thread, while the caller polls for its end. The constructor builds the pipes, spawns the child
 * and starts the reader, which appends to the two text buffers under bufferLock. Once the child is
 * reaped, or the object destroyed, stopReading wakes and joins the reader, takes what is left in
 * the pipes and closes them. The exit state is not locked, so waiting, signalling and asking for
 * the result belong on one thread.
 */
#include "support/ChildProgram.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace larkhelm::test
{
namespace
{
// Resets the caller's variable to -1, so a second call does nothing instead of closing a
// descriptor number that has since been given to something else.
void closeIfOpen (int& fd)
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
}

void makeNonBlocking (int fd)
{
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
}

/** A pseudo-terminal: the parent's side (non-blocking) and the path of the child's. */
bool openTerminal (int& parentSide, std::string& childPath)
{
    parentSide = ::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC);

    if (parentSide < 0 || ::grantpt (parentSide) != 0 || ::unlockpt (parentSide) != 0 || ::ptsname (parentSide) == nullptr)
    {
        closeIfOpen (parentSide);
        return false;
    }

    // ptsname returns a pointer to a static buffer, so the path is copied at once.
    childPath = ::ptsname (parentSide);
    makeNonBlocking (parentSide);
    return true;
}

/** A pipe whose read end holds the whole text and is then closed for writing. */
int pipeHolding (const std::string& text)
{
    int ends[2];

    // A pipe takes 64 KiB before a writer blocks, far more than any test's input.
    if (text.size() >= 65536 || ::pipe2 (ends, O_CLOEXEC) != 0)
        return -1;

    // Nobody reads yet, so the text must fit in the pipe or this write would block for good. Empty
    // text works too: the child then meets the end of its input at once.
    const auto written = ::write (ends[1], text.data(), text.size());
    ::close (ends[1]);

    if (written != (ssize_t) text.size())
    {
        ::close (ends[0]);
        return -1;
    }

    return ends[0];
}
} // namespace

ChildProgram::ChildProgram (Options options)
{
    // Leaving here keeps pid at -1, so started() is false and no reader runs.
    if (options.arguments.empty() || ::pipe2 (wakeFds, O_CLOEXEC) != 0)
        return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    int childEnds[3] { -1, -1, -1 };

    if (options.standardInput.has_value())
    {
        childEnds[0] = pipeHolding (*options.standardInput);
        posix_spawn_file_actions_adddup2 (&actions, childEnds[0], STDIN_FILENO);
    }
    else
    {
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }

    int outputPipe[2] { -1, -1 };

    if (::pipe2 (outputPipe, O_CLOEXEC) == 0)
    {
        outputFd = outputPipe[0];
        childEnds[1] = outputPipe[1];
        // Affects our reading end alone; the child's writing end still blocks when the pipe is
        // full.
        makeNonBlocking (outputFd);
        posix_spawn_file_actions_adddup2 (&actions, childEnds[1], STDOUT_FILENO);
    }

    std::string terminalPath;
    int errorPipe[2] { -1, -1 };

    // When both options are set, joining the output wins over the terminal.
    if (options.errorsWithOutput)
    {
        posix_spawn_file_actions_adddup2 (&actions, childEnds[1], STDERR_FILENO);
    }
    else if (options.errorsOnTerminal)
    {
        if (openTerminal (errorFd, terminalPath))
            posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, terminalPath.c_str(), O_RDWR | O_NOCTTY, 0);
    }
    else if (::pipe2 (errorPipe, O_CLOEXEC) == 0)
    {
        errorFd = errorPipe[0];
        childEnds[2] = errorPipe[1];
        makeNonBlocking (errorFd);
        posix_spawn_file_actions_adddup2 (&actions, childEnds[2], STDERR_FILENO);
    }

    // Its own process group, and the stop signals at their defaults whatever this
    // process ignores: the tests signal it as a terminal or a shell would.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setpgroup (&attributes, 0);
    sigset_t defaults, none;
    sigemptyset (&defaults);
    sigemptyset (&none);

    for (const auto signal : { SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT })
        sigaddset (&defaults, signal);

    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // These hold pointers into the strings of options, which must stay alive and unchanged until
    // posix_spawn returns. Both lists need a null pointer at their end.
    std::vector<char*> argv, envp;

    for (auto& a : options.arguments)
        argv.push_back (a.data());

    for (auto& e : options.environment)
        envp.push_back (e.data());

    argv.push_back (nullptr);
    envp.push_back (nullptr);

    // Failures while setting up the streams are gathered here: a descriptor still at -1 prevents
    // the spawn, so a child does not start with a stream missing. The program's path is used as
    // given, without a search through PATH.
    const auto ready = outputFd >= 0 && (options.errorsWithOutput || errorFd >= 0)
                    && (! options.standardInput.has_value() || childEnds[0] >= 0);

    if (! ready || ::posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
        pid = -1;

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    // Only the child holds the writing ends now, so their end reads as the end of output.
    for (auto& fd : childEnds)
        closeIfOpen (fd);

    if (pid > 0)
        reader = std::thread ([this] { readUntilStopped(); });
}

ChildProgram::~ChildProgram()
{
    // An unreaped child is killed and waited for, so that no zombie remains. The reader must be
    // joined before the wake pipe closes, because it polls that pipe.
    if (pid > 0 && ! ended)
    {
        sendSignalToGroup (SIGKILL);
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
    else if (pid > 0)
    {
        // Anything it left behind in its group.
        ::kill (-pid, SIGKILL);
    }

    stopReading();
    closeIfOpen (wakeFds[0]);
    closeIfOpen (wakeFds[1]);
}

// Polls every 5 ms instead of blocking, which is how the time-out is kept. The child is checked
// before the clock, so a time-out of 0 still notices one that has already ended. Once the end is
// recorded, later calls return true at once.
bool ChildProgram::waitForExit (int timeoutMs)
{
    if (pid <= 0)
        return false;

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! ended)
    {
        int waitStatus = 0;
        const auto got = ::waitpid (pid, &waitStatus, WNOHANG);

        if (got == pid)
        {
            // The child is reaped now and its id may be reused; this flag prevents a second
            // waitpid and a signal to a stranger.
            ended = true;

            if (WIFEXITED (waitStatus))
                code = WEXITSTATUS (waitStatus);
            else if (WIFSIGNALED (waitStatus))
                signalNumber = WTERMSIG (waitStatus);

            // All it wrote is in the pipes now; read it, without waiting for whatever it
            // may have left running with them open.
            stopReading();
            break;
        }

        if (got < 0 && errno != EINTR)
            return false;

        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return true;
}

void ChildProgram::sendSignal (int signal) const
{
    if (pid > 0 && ! ended)
        ::kill (pid, signal);
}

void ChildProgram::sendSignalToGroup (int signal) const
{
    // Still allowed after the child has ended, since others may remain in its group. The check on
    // pid matters: -1 would be negated to 1 and signal process 1.
    if (pid > 0)
        ::kill (-pid, signal);
}

std::string ChildProgram::standardOutput() const
{
    const std::lock_guard lock (bufferLock);
    return output;
}

std::string ChildProgram::standardError() const
{
    const std::lock_guard lock (bufferLock);
    return errors;
}

// An added entry replaces an inherited one of the same name: with PATH=/bin inherited and
// PATH=/opt added, only PATH=/opt remains. Names end at the first '=', so the name of "A=b=c" is
// "A".
std::vector<std::string> ChildProgram::environmentWith (const std::vector<std::string>& removed, const std::vector<std::string>& added)
{
    std::vector<std::string> environment;

    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable (*entry);
        const auto name = variable.substr (0, variable.find ('='));
        auto keep = true;

        for (const auto& r : removed)
            keep = keep && name != r;

        for (const auto& a : added)
            keep = keep && name != a.substr (0, a.find ('='));

        if (keep)
            environment.push_back (variable);
    }

    environment.insert (environment.end(), added.begin(), added.end());
    return environment;
}

void ChildProgram::readUntilStopped()
{
    auto outputOpen = outputFd >= 0;
    auto errorOpen = errorFd >= 0;

    while (outputOpen || errorOpen)
    {
        // poll skips negative descriptors. A stream that is over must be passed as -1, or its
        // hang-up would make poll return at once, again and again.
        pollfd fds[3] = { { wakeFds[0], POLLIN, 0 }, { outputOpen ? outputFd : -1, POLLIN, 0 }, { errorOpen ? errorFd : -1, POLLIN, 0 } };

        if (::poll (fds, 3, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            return;
        }

        // Output that arrived together with the wake byte is not lost; stopReading collects it
        // after the join.
        if (fds[0].revents != 0)
            return;

        if (fds[1].revents != 0)
            outputOpen = readAvailable (outputFd, output);

        if (fds[2].revents != 0)
            errorOpen = readAvailable (errorFd, errors);
    }
}

// Reads until nothing is left for now and returns whether more may come. The descriptor must be
// non-blocking, or the read after the last chunk would hang. The lock is held only while
// appending, so callers can copy the text in between.
bool ChildProgram::readAvailable (int fd, std::string& into)
{
    char chunk[4096];

    for (;;)
    {
        const auto got = ::read (fd, chunk, sizeof (chunk));

        if (got > 0)
        {
            const std::lock_guard lock (bufferLock);
            into.append (chunk, (size_t) got);
            continue;
        }

        if (got < 0 && errno == EINTR)
            continue;

        // Empty for now, or over: the end of a pipe, or EIO once a terminal's last
        // child side has closed.
        return got < 0 && errno == EAGAIN;
    }
}

void ChildProgram::stopReading()
{
    // The join comes before the last reads, so two threads do not read the same pipe and mix up
    // the order. A second call finds no thread and no open descriptors, and does nothing.
    if (reader.joinable())
    {
        const char wake = 1;
        [[maybe_unused]] const auto written = ::write (wakeFds[1], &wake, 1);
        reader.join();
    }

    if (outputFd >= 0)
        readAvailable (outputFd, output);

    if (errorFd >= 0)
        readAvailable (errorFd, errors);

    closeIfOpen (outputFd);
    closeIfOpen (errorFd);
}
} // namespace larkhelm::test
