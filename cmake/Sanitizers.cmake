# LARKHELM_SANITIZE=address (ASan + UBSan) or thread (TSan) for checking builds. These
# builds optimise lightly and keep only line tables: enough for readable reports, and
# the code compiles in far less time than with full debug information.
#
# The AddressSanitizer build links JUCE's once-compiled modules from the normal build,
# uninstrumented (LARKHELM_JUCE_FROM_BUILD, JuceModulesOnce.cmake); the ThreadSanitizer
# build compiles them instrumented, as it must.
set(LARKHELM_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")

if(LARKHELM_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(LARKHELM_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT LARKHELM_SANITIZE STREQUAL "")
    message(FATAL_ERROR "LARKHELM_SANITIZE must be empty, address or thread")
endif()

if(NOT LARKHELM_SANITIZE STREQUAL "")
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
endif()

# A build made only to run the tests (scripts/test.sh on a fresh folder) keeps line tables
# alone too: backtraces and sanitizer reports stay readable, and the build takes about a
# quarter less time than with full debug information. Configure without it to debug.
option(LARKHELM_LINE_TABLES_ONLY "Keep only line tables as debug information" OFF)

if(LARKHELM_LINE_TABLES_ONLY AND LARKHELM_SANITIZE STREQUAL "")
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
endif()
