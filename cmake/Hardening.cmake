# Debian's hardening flags for what we ship: the plug-ins, the app, larkhelm-render and
# the shared code they are made of. These programs parse answers from the network, so
# they get what a Debian package build would give them: the stack protector,
# _FORTIFY_SOURCE, format checks, full RELRO and immediate binding (PIE is the
# compiler's default for executables here). The flags come from dpkg-buildflags with every
# hardening feature on; its optimisation and debug flags are left to the build type, and
# its reproducibility flags (which are no hardening) are not asked for.
#
# Sanitizer builds leave them out: _FORTIFY_SOURCE and the sanitizers' interceptors
# check the same calls twice, and those builds are never shipped.

option(LARKHELM_HARDENING "Build the shipped targets with dpkg-buildflags' hardening flags" ON)

set(LARKHELM_HARDENING_COMPILE_OPTIONS "")
set(LARKHELM_HARDENING_LINK_OPTIONS "")

if(LARKHELM_HARDENING AND LARKHELM_SANITIZE STREQUAL "")
    find_program(LARKHELM_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

    function(_larkhelm_buildflags variable out)
        execute_process(
            COMMAND "${CMAKE_COMMAND}" -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
                    --unset=DEB_${variable}_APPEND --unset=DEB_${variable}_SET
                    "${LARKHELM_DPKG_BUILDFLAGS}" --get ${variable}
            OUTPUT_VARIABLE flags
            OUTPUT_STRIP_TRAILING_WHITESPACE
            COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        # -g and -O<n> belong to the build type.
        list(FILTER flags EXCLUDE REGEX "^-(g|O.*)$")
        set(${out} "${flags}" PARENT_SCOPE)
    endfunction()

    _larkhelm_buildflags(CPPFLAGS _larkhelm_cppflags)
    _larkhelm_buildflags(CXXFLAGS _larkhelm_cxxflags)
    _larkhelm_buildflags(LDFLAGS _larkhelm_ldflags)

    # _FORTIFY_SOURCE works only in optimised code, and says so in a warning otherwise.
    list(TRANSFORM _larkhelm_cppflags REPLACE "^(-D_FORTIFY_SOURCE.*)$" "$<$<NOT:$<CONFIG:Debug>>:\\1>")

    # Debian 12's dpkg-buildflags predates its stack clash and branch protection features.
    # (The branch protection marks our objects only: Debian 12's own C start files carry
    # no CET marking, so the linker cannot mark a whole program built on it yet.)
    include(CheckCXXCompilerFlag)
    foreach(flag -fstack-clash-protection -fcf-protection)
        string(MAKE_C_IDENTIFIER "LARKHELM_HAS${flag}" has_flag)
        check_cxx_compiler_flag(${flag} ${has_flag})
        if(${has_flag} AND NOT flag IN_LIST _larkhelm_cxxflags)
            list(APPEND _larkhelm_cxxflags ${flag})
        endif()
    endforeach()

    # The C++ flags stand for C as well: the shared code compiles a few C files of JUCE's.
    set(LARKHELM_HARDENING_COMPILE_OPTIONS ${_larkhelm_cppflags} ${_larkhelm_cxxflags})
    set(LARKHELM_HARDENING_LINK_OPTIONS ${_larkhelm_ldflags})
    message(STATUS "Hardening: ${LARKHELM_HARDENING_COMPILE_OPTIONS} ${LARKHELM_HARDENING_LINK_OPTIONS}")
endif()

# Gives each named target that exists the hardening flags; executables are linked as PIE.
function(larkhelm_target_hardening)
    foreach(target IN LISTS ARGN)
        if(NOT TARGET ${target})
            continue()
        endif()
        # A library taken built from another build folder (JuceModulesOnce.cmake).
        get_target_property(imported ${target} IMPORTED)
        if(imported)
            continue()
        endif()

        target_compile_options(${target} PRIVATE ${LARKHELM_HARDENING_COMPILE_OPTIONS})
        target_link_options(${target} PRIVATE ${LARKHELM_HARDENING_LINK_OPTIONS})

        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE" AND LARKHELM_HARDENING_COMPILE_OPTIONS)
            set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        endif()
    endforeach()
endfunction()
