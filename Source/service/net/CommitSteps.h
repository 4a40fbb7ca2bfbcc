#pragma once

#include <juce_core/juce_core.h>

/** The steps of committing a downloaded file, and a way for tests and benchmarks to stand
    in their way: a slow disk, or a commit held at a latch while something else happens.
*/
namespace larkhelm::commitSteps
{
enum class Step
{
    flush,      ///< the whole body goes to the disk (fdatasync)
    name,       ///< the commit has claimed its name and takes it
    folderFlush ///< the new name goes to the disk (fsync of the folder)
};

/** Called on the committing thread right before each step, with the hidden temporary file
    (flush, name) or the named result (folderFlush). Whatever it does, the commit waits for.
*/
using Observer = void (*) (Step, const juce::File&);

/** Sets the process's observer, nullptr for none (the default). Tests and benchmarks only. */
void setObserver (Observer);

/** Tells the observer, if any, that the step is about to run. */
void reached (Step, const juce::File&);
} // namespace larkhelm::commitSteps
