#include "editor/UiProbe.h"
#include "support/TestMain.h"

int main (int argc, char** argv)
{
    // Xvfb runs without a window manager, so some of the X atoms JUCE asks for do not
    // exist; a JUCE application would ignore those errors, and so do the tests.
    return larkhelm::test::runTestProgram (argc, argv, [] { larkhelm::test::ui::ignoreXErrors(); });
}
