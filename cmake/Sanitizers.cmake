# LARKHELM_SANITIZE=address (ASan + UBSan) or thread (TSan) for checking builds. These
# builds optimise lightly and keep only line tables: enough for readable reports, and
# JUCE compiles in far less time than with full debug information.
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

# JUCE 8.0.6's MemoryBlock copies and compares empty blocks by calling memcpy/memcmp
# with a null pointer and a size of 0 (every copy or comparison of a juce::URL without
# POST data does). That is JUCE's own code and does nothing at run time, so that one
# check is left out for juce_core alone; every other check stays on everywhere.
if(LARKHELM_SANITIZE STREQUAL "address")
    set_source_files_properties("${LARKHELM_JUCE_DIR}/modules/juce_core/juce_core.cpp"
        PROPERTIES COMPILE_OPTIONS -fno-sanitize=nonnull-attribute)
endif()

if(NOT LARKHELM_SANITIZE STREQUAL "")
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
endif()
