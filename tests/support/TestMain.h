#pragma once

#include <functional>

namespace larkhelm::test
{
/** The body of a test program's main(): a sandbox home before anything of JUCE runs,
    JUCE's message manager, the check that every thread is started by a labelled test,
    then every test. prepare runs once the message manager exists, before the tests.
*/
int runTestProgram (int argc, char** argv, const std::function<void()>& prepare = {});
} // namespace larkhelm::test
