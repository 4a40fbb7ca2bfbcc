# Where an install puts the plug-ins, the programs, the desktop entry, the icon and the
# manual pages. One set of rules serves two layouts:
#   system  what `cmake --install build` gives, for /usr, /usr/local or any other prefix
#           (DESTDIR staging included), and what the Debian package holds (Package.cmake):
#           lib/vst3, lib/lv2, bin, share/applications, share/icons, share/man.
#   user    the component "user", which only scripts/install.sh asks for
#           (`--component user --prefix ~`): ~/.vst3, ~/.lv2, ~/.local/bin and
#           ~/.local/share, where hosts and the desktop look for a user's own programs.

# Build folders configured before the system layout was the default hold the home folder
# as their prefix, recognisable by the help text they were given; they get CMake's default.
get_property(_larkhelm_prefix_help CACHE CMAKE_INSTALL_PREFIX PROPERTY HELPSTRING)
if(_larkhelm_prefix_help MATCHES "^Prefix of the user install")
    set(CMAKE_INSTALL_PREFIX "/usr/local" CACHE PATH "Install path prefix, prepended onto install directories." FORCE)
endif()

set(LARKHELM_VST3_ARCH_FOLDER "${JUCE_TARGET_ARCHITECTURE}-linux")

# The manual pages go in compressed, as Debian's policy wants them.
find_program(LARKHELM_GZIP gzip REQUIRED)
set(_larkhelm_man_pages "")
foreach(page larkhelm.1 larkhelm-render.1)
    set(source "${PROJECT_SOURCE_DIR}/packaging/man/${page}")
    set(compressed "${CMAKE_BINARY_DIR}/packaging/man/${page}.gz")
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/packaging/man")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
    execute_process(COMMAND "${LARKHELM_GZIP}" -9 -n -c "${source}" OUTPUT_FILE "${compressed}" COMMAND_ERROR_IS_FATAL ANY)
    if(page STREQUAL "larkhelm.1" OR TARGET larkhelm-render)
        list(APPEND _larkhelm_man_pages "${compressed}")
    endif()
endforeach()

function(larkhelm_install_layout layout)
    if(layout STREQUAL "system")
        set(vst3 "lib/vst3")
        set(lv2 "lib/lv2")
        set(bin "bin")
        set(share "share")
        set(component COMPONENT system)
    elseif(layout STREQUAL "user")
        set(vst3 ".vst3")
        set(lv2 ".lv2")
        set(bin ".local/bin")
        set(share ".local/share")
        set(component COMPONENT user EXCLUDE_FROM_ALL)
    else()
        message(FATAL_ERROR "Unknown install layout ${layout}")
    endif()

    # The bundles are rebuilt from their parts so that the modules go through
    # install(TARGETS), which strips them on request and drops the build's RPATH.
    install(TARGETS Larkhelm_VST3
        LIBRARY DESTINATION "${vst3}/Larkhelm.vst3/Contents/${LARKHELM_VST3_ARCH_FOLDER}" ${component})

    install(TARGETS Larkhelm_LV2 LIBRARY DESTINATION "${lv2}/Larkhelm.lv2" ${component})
    install(FILES
            "$<TARGET_FILE_DIR:Larkhelm_LV2>/manifest.ttl"
            "$<TARGET_FILE_DIR:Larkhelm_LV2>/dsp.ttl"
            "$<TARGET_FILE_DIR:Larkhelm_LV2>/ui.ttl"
        DESTINATION "${lv2}/Larkhelm.lv2" ${component})

    # The app's file is called Larkhelm in the build; on the PATH it is larkhelm.
    install(PROGRAMS "$<TARGET_FILE:Larkhelm_Standalone>" DESTINATION "${bin}" RENAME larkhelm ${component})
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${bin}/larkhelm\"
                            COMMAND_ERROR_IS_FATAL ANY)
        endif()" ${component})

    if(TARGET larkhelm-render)
        install(TARGETS larkhelm-render RUNTIME DESTINATION "${bin}" ${component})
    endif()

    # The desktop entry starts the program by its full path, known only when installing
    # (the prefix can be given then): ~/.local/bin is on a session's PATH only from the
    # next login after it was made.
    install(CODE "
        include(\"${PROJECT_SOURCE_DIR}/cmake/DesktopEntry.cmake\")
        larkhelm_install_desktop_entry(\"${PROJECT_SOURCE_DIR}/packaging/larkhelm.desktop\"
            \"${CMAKE_BINARY_DIR}/packaging/${layout}\" \"${bin}\" \"${share}/applications\")" ${component})
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/larkhelm.svg"
        DESTINATION "${share}/icons/hicolor/scalable/apps" ${component})
    install(FILES ${_larkhelm_man_pages} DESTINATION "${share}/man/man1" ${component})
endfunction()

larkhelm_install_layout(system)
larkhelm_install_layout(user)

# Everything an install takes, for scripts/install.sh to build first.
add_custom_target(larkhelm-installables)
add_dependencies(larkhelm-installables Larkhelm_VST3 Larkhelm_LV2 Larkhelm_Standalone)
if(TARGET larkhelm-render)
    add_dependencies(larkhelm-installables larkhelm-render)
endif()
