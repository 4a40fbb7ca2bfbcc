# LARKHELM_FAILING_ASSERTIONS=ON keeps JUCE's jassert (and with it JUCE's own checks: the
# message thread, its lock, object lifetimes) in an optimised build, and makes a failed
# one end the process at once: JUCE writes "JUCE Assertion failure in <file>:<line>" to
# the standard error, then the process aborts. Every test runs in a process of its own,
# so the test that triggered it fails.
#
# With LARKHELM_ASSERTIONS_ONLY_LOGGED set in its environment, a process writes the line
# and goes on: the VST3 host tests set it and fail on the lines instead (see
# tests/host/CMakeLists.txt), so that one check of JUCE's that its plug-in wrapper trips
# in its own shutdown can be told apart from the rest.
option(LARKHELM_FAILING_ASSERTIONS "Keep jassert, and end the process at a failed one" OFF)

if(LARKHELM_FAILING_ASSERTIONS)
    # JUCE's own hook for what a failed assertion does. juce_core, which every file that
    # can reach a jassert includes first, declares logAssertion and (through the C++
    # library) getenv.
    add_compile_definitions(
        JUCE_LOG_ASSERTIONS=1
        "JUCE_LOG_CURRENT_ASSERTION=(juce::logAssertion (__FILE__, __LINE__), ::getenv (\"LARKHELM_ASSERTIONS_ONLY_LOGGED\") != nullptr ? (void) 0 : __builtin_abort())")
endif()
