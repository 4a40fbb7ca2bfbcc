#pragma once

namespace larkhelm::test
{
/** Makes a test that starts a thread without the CTest label "threads" fail.

    The ThreadSanitizer run takes exactly the tests with that label, so a threaded test
    without it would never be checked for races. ctest tells each test process whether
    its test carries the label (LARKHELM_TEST_THREADS, set in tests/CMakeLists.txt); this
    counts the threads the test starts (any pthread_create in the process: our workers,
    JUCE's timer thread, libcurl's resolver, the keyring's D-Bus thread) and, for an
    unlabelled test that started one, says which suite to list and makes the run fail.

    Sanitizer builds do not count: their runtime owns pthread_create. The normal build's
    run is the one that catches a missing label.
*/
void installThreadStartCheck();

/** False once an unlabelled test has started a thread; main's exit status then fails. */
bool threadStartCheckPassed();
} // namespace larkhelm::test
