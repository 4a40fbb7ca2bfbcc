# LARKHELM_FAILING_ASSERTIONS=ON keeps JUCE's jassert (and with it JUCE's own checks: the
# message thread, its lock, object lifetimes) in an optimised build, and makes a failed
# one end the process at once: JUCE writes "JUCE Assertion failure in <file>:<line>" to
# the standard error, then the process aborts. Every test runs in a process of its own,
# so the test that triggered it fails; in a hosted plug-in, the host's test fails.
option(LARKHELM_FAILING_ASSERTIONS "Keep jassert, and end the process at a failed one" OFF)

if(LARKHELM_FAILING_ASSERTIONS)
    # JUCE's own hook for what a failed assertion does; logAssertion is declared by
    # juce_core, which every file that can reach a jassert includes first.
    add_compile_definitions(
        JUCE_LOG_ASSERTIONS=1
        "JUCE_LOG_CURRENT_ASSERTION=(juce::logAssertion (__FILE__, __LINE__), __builtin_abort())")
endif()
