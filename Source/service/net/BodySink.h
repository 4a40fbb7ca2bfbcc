#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class CancelGate;

/** Where the body of an answer goes while it arrives. Used by one transfer on the
    transfer worker only.
*/
class BodySink
{
public:
    virtual ~BodySink() = default;

    /** Appends bytes; false when they could not be kept. */
    virtual bool write (const char* data, size_t length) = 0;

    /** Forgets what was written: a redirect's next answer starts afresh. */
    virtual bool rewind() = 0;
};

/** A body kept in memory. */
class MemoryBody final : public BodySink
{
public:
    bool write (const char* data, size_t length) override;
    bool rewind() override;

    juce::MemoryBlock take() { return std::move (block); }

private:
    juce::MemoryBlock block;
};

/** A body written to a hidden temporary file beside its target, which takes the
    target's place only on commit(). Whatever happens otherwise, abort() (or the
    destructor) leaves nothing behind.
*/
class FileBody final : public BodySink
{
public:
    /** numberIfTaken: commit() never replaces a file, but takes the first free name of
        the series numberedResultFile() gives; otherwise it replaces the target.
    */
    FileBody (juce::File target, bool numberIfTaken);
    ~FileBody() override;

    /** Creates the temporary file; false when it cannot be created. */
    bool open();

    bool write (const char* data, size_t length) override;
    bool rewind() override;

    /** Lets finish change the whole body in its temporary file before it is flushed and
        named; commit() fails when it returns false.
    */
    void setFinish (std::function<bool (const juce::File&)> finish) { finishBeforeCommit = std::move (finish); }

    enum class Commit
    {
        named,     ///< the file lies under its name (getSavedAs()), flushed with its folder
        cancelled, ///< the gate was cancelled before the name was claimed: nothing is left
        failed     ///< a step failed: nothing is left, unless the whole flushed file could
                   ///< find no name, which then stays where it is (getTemporary())
    };

    /** Finishes, flushes and names the file, and flushes its folder so the name lasts too.
        A cancel of the gate (when given) stops it at any step before the name is claimed;
        after that the file is whole and is named whatever comes. It waits for the disk:
        call it on a thread that nothing else waits for.
    */
    Commit commit (CancelGate* gate = nullptr);

    /** The file the body was committed to. */
    const juce::File& getSavedAs() const { return savedAs; }

    /** Removes the temporary file, unless it is a whole file that found no name. */
    void abort();

    const juce::File& getTarget() const { return target; }
    const juce::File& getTemporary() const { return temporary; }

private:
    bool closeFile();
    bool takeName();

    juce::File target, temporary, savedAs;
    std::function<bool (const juce::File&)> finishBeforeCommit;
    bool numberIfTaken = false;
    bool keepsTemporary = false; // whole and flushed, but no name could be taken
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (FileBody)
};
