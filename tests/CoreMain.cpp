// The window-free core's test program: JUCE's message loop without a display.
#include "support/TestMain.h"

int main (int argc, char** argv)
{
    return larkhelm::test::runTestProgram (argc, argv);
}
