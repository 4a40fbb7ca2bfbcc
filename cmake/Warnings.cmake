# Strict warnings for the project's own sources only. JUCE's module sources are
# compiled as part of the same targets, so the options go on each of our source files
# rather than on the targets; JUCE's headers come in as system includes.
set(LARKHELM_WARNING_OPTIONS -Wall -Wextra -Wno-missing-field-initializers)

# Targets link this to ask for the project's warnings; larkhelm_apply_warnings() below
# turns that into per-source options once every target exists.
add_library(larkhelm_warnings INTERFACE)

function(_larkhelm_warn_target target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)

    foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
            continue()
        endif()

        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE inside_project)

        if(inside_project AND path MATCHES "\\.(c|cc|cpp|cxx)$")
            set_property(SOURCE "${source}" DIRECTORY "${source_dir}"
                         APPEND PROPERTY COMPILE_OPTIONS ${LARKHELM_WARNING_OPTIONS})
        endif()
    endforeach()
endfunction()

function(_larkhelm_warn_directory dir)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)

    foreach(target IN LISTS targets)
        get_target_property(libraries ${target} LINK_LIBRARIES)
        if(libraries AND "larkhelm_warnings" IN_LIST libraries)
            _larkhelm_warn_target(${target})
        endif()
    endforeach()

    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdir}" NORMALIZE inside_project)
        if(inside_project)
            _larkhelm_warn_directory("${subdir}")
        endif()
    endforeach()
endfunction()

function(larkhelm_apply_warnings)
    _larkhelm_warn_directory("${PROJECT_SOURCE_DIR}")
endfunction()
