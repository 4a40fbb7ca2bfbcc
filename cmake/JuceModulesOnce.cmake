# JUCE ships each module as an interface library whose sources compile into every target
# that links it, so a plug-in, its tests, its tools and its local service would each
# compile the same modules again. larkhelm_compile_modules_once() compiles the named
# modules into one static library instead, and makes every target that links one of them
# (directly or through another module) link that library rather than the sources.
#
# The modules are compiled with the project's JUCE settings (larkhelm_compile_definitions),
# which every target of the project shares.
#
# LARKHELM_JUCE_FROM_BUILD names a normal build folder whose libraries are linked instead
# of compiling them again: the AddressSanitizer build does so, since AddressSanitizer and
# UBSan check instrumented code that calls uninstrumented code soundly (ThreadSanitizer
# does not, and its build compiles them). Both builds must share the settings that change
# JUCE's code; configuring checks the one that differs between presets.

set(LARKHELM_JUCE_FROM_BUILD "" CACHE PATH
    "Link JUCE's once-compiled modules from this normal build folder instead of compiling them")

if(LARKHELM_JUCE_FROM_BUILD)
    if(NOT EXISTS "${LARKHELM_JUCE_FROM_BUILD}/CMakeCache.txt")
        message(FATAL_ERROR "LARKHELM_JUCE_FROM_BUILD: no configured build at ${LARKHELM_JUCE_FROM_BUILD}; "
                            "configure and build it first (scripts/build.sh --preset dev)")
    endif()
    load_cache("${LARKHELM_JUCE_FROM_BUILD}" READ_WITH_PREFIX _larkhelm_juce_from_
        LARKHELM_FAILING_ASSERTIONS CMAKE_BUILD_TYPE LARKHELM_SANITIZE)
    foreach(setting LARKHELM_FAILING_ASSERTIONS CMAKE_BUILD_TYPE)
        if(NOT "${_larkhelm_juce_from_${setting}}" STREQUAL "${${setting}}")
            message(FATAL_ERROR "LARKHELM_JUCE_FROM_BUILD: ${LARKHELM_JUCE_FROM_BUILD} has ${setting}="
                                "'${_larkhelm_juce_from_${setting}}', this build '${${setting}}'")
        endif()
    endforeach()
    if(NOT "${_larkhelm_juce_from_LARKHELM_SANITIZE}" STREQUAL "")
        message(FATAL_ERROR "LARKHELM_JUCE_FROM_BUILD: ${LARKHELM_JUCE_FROM_BUILD} is a sanitizer build")
    endif()
endif()

# larkhelm_compile_modules_once(library modules... [LINK libraries...])
#   LINK  what the modules' code needs besides JUCE (such as the system's codecs)
function(larkhelm_compile_modules_once library)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINK")

    if(LARKHELM_JUCE_FROM_BUILD)
        add_library(${library} STATIC IMPORTED GLOBAL)
        set_target_properties(${library} PROPERTIES
            IMPORTED_LOCATION "${LARKHELM_JUCE_FROM_BUILD}/lib${library}.a")
        set(scope INTERFACE)
    else()
        add_library(${library} STATIC)
        set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        target_link_libraries(${library} PRIVATE juce::juce_recommended_config_flags)
        # One section per function, so that a program linked with --gc-sections keeps only
        # what it calls of a module (JUCE compiles each module as one unit).
        target_compile_options(${library} PRIVATE -ffunction-sections -fdata-sections)
        set(scope PUBLIC)
    endif()

    larkhelm_compile_definitions(${library} ${scope})
    target_link_libraries(${library} ${scope} ${arg_LINK})

    foreach(module IN LISTS arg_UNPARSED_ARGUMENTS)
        if(NOT LARKHELM_JUCE_FROM_BUILD)
            get_target_property(sources ${module} INTERFACE_SOURCES)
            target_sources(${library} PRIVATE ${sources})
        endif()
        set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "")
        target_link_libraries(${library} ${scope} juce::${module})
        set_property(TARGET ${module} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${library})
    endforeach()
endfunction()
