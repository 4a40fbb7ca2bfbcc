/*
 * Keeps one process-wide observer in an atomic, so that a committing thread can read it without a
 * lock.
 */
#include "service/net/CommitSteps.h"

#include <atomic>

namespace larkhelm::commitSteps
{
namespace
{
std::atomic<Observer> observer { nullptr };
} // namespace

void setObserver (Observer newObserver)
{
    observer.store (newObserver);
}

void reached (Step step, const juce::File& file)
{
    if (const auto current = observer.load())
        current (step, file);
}
} // namespace larkhelm::commitSteps
