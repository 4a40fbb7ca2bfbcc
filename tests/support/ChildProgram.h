#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace larkhelm::test
{
/** A program run as a child process in a process group of its own. A thread of ours
    reads its standard output and error from the moment it starts, so that waiting for
    its end keeps its time-out however much it writes, and a child that hangs is found
    out instead of hanging the test. Whatever still runs in its group is killed when the
    object goes.
*/
class ChildProgram
{
public:
    struct Options
    {
        std::vector<std::string> arguments;       ///< the program's path first
        std::vector<std::string> environment;     ///< the whole environment, "NAME=value"
        std::optional<std::string> standardInput; ///< what it reads; none: /dev/null
        bool errorsWithOutput = false;            ///< standard error joins standard output (2>&1)
        bool errorsOnTerminal = false;            ///< standard error is a pseudo-terminal of its own
    };

    explicit ChildProgram (Options);
    ~ChildProgram();

    bool started() const { return pid > 0; }

    /** Also the id of its process group. */
    pid_t processId() const { return pid; }

    /** Waits for the child's end while its output is read; false when it has not ended
        within the time (it then goes on running).
    */
    bool waitForExit (int timeoutMs);

    bool hasEnded() const { return ended; }

    /** The status the child exited with; none while it runs or when a signal ended it. */
    std::optional<int> exitCode() const { return code; }

    /** The signal that ended the child, or 0. */
    int terminatingSignal() const { return signalNumber; }

    void sendSignal (int) const;

    /** Sends the signal to every process of the child's group, as a terminal does. */
    void sendSignalToGroup (int) const;

    /** What the child has written so far. */
    std::string standardOutput() const;
    std::string standardError() const;

    /** This process's environment without the variables named (given as "NAME"), with
        the extra entries ("NAME=value") added.
    */
    static std::vector<std::string> environmentWith (const std::vector<std::string>& removed, const std::vector<std::string>& added);

private:
    void readUntilStopped();
    bool readAvailable (int fd, std::string& into);
    void stopReading();

    pid_t pid = -1;
    bool ended = false;
    std::optional<int> code;
    int signalNumber = 0;

    int outputFd = -1, errorFd = -1;
    int wakeFds[2] { -1, -1 };
    mutable std::mutex bufferLock;
    std::string output, errors;
    std::thread reader;

    ChildProgram (const ChildProgram&) = delete;
    ChildProgram& operator= (const ChildProgram&) = delete;
};
} // namespace larkhelm::test
