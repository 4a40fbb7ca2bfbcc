# Strict warnings, as errors, for the project's own sources only. JUCE's module sources
# are compiled inside some of our targets (the plug-in's shared code, the local service,
# the fuzz core), so the options go on each of our source files rather than on the
# targets; JUCE's headers come in as system includes (see JuceSource.cmake), so what
# they contain is not reported either.
#
# The set is JUCE's recommended one for the compiler in use, which JUCE keeps on an
# interface target of its own.
get_filename_component(LARKHELM_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

get_target_property(LARKHELM_WARNING_OPTIONS juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
list(APPEND LARKHELM_WARNING_OPTIONS -Werror)

function(_larkhelm_warn_sources target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)

    foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
            continue()
        endif()

        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
        cmake_path(IS_PREFIX LARKHELM_SOURCE_ROOT "${path}" NORMALIZE inside_project)
        # Build folders live inside the clone; what is generated there is not ours to fix.
        cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE generated)

        if(inside_project AND NOT generated AND path MATCHES "\\.(c|cc|cpp|cxx)$")
            # A file shared by two targets of one folder gets the options once.
            get_property(done SOURCE "${path}" TARGET_DIRECTORY ${target} PROPERTY LARKHELM_WARNINGS)
            if(NOT done)
                set_property(SOURCE "${path}" TARGET_DIRECTORY ${target}
                             APPEND PROPERTY COMPILE_OPTIONS ${LARKHELM_WARNING_OPTIONS})
                set_property(SOURCE "${path}" TARGET_DIRECTORY ${target} PROPERTY LARKHELM_WARNINGS ON)
            endif()
        endif()
    endforeach()
endfunction()

# Called where a target is defined. The sources are looked at when that folder's
# CMakeLists.txt is done, so that files the target gets later there (from an area's own
# list, or the LV2 helper's main added from cmake/) are covered as well.
function(larkhelm_target_warnings target)
    # A deferred call expands its arguments when it runs: the name goes in as text.
    cmake_language(EVAL CODE
        "cmake_language(DEFER CALL _larkhelm_warn_sources [[${target}]])")
endfunction()
