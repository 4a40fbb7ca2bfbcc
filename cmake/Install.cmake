# Where an install puts the plug-ins, the stand-alone app and its desktop entry. One set
# of rules serves two layouts:
#   user    the plain `cmake --install build` (and scripts/install.sh): the home folder is
#           the prefix; ~/.vst3, ~/.lv2, ~/.local/bin and ~/.local/share.
#   system  the Debian package (cmake/Package.cmake), prefix /usr: lib/vst3, lib/lv2, bin
#           and share. Its rules belong to the component "system", which only a package
#           build asks for.

# A user install goes into the home folder unless a prefix was chosen. A build folder
# configured before these rules still holds CMake's own default, recognisable by its
# help text; that is replaced as well.
get_property(_larkhelm_prefix_help CACHE CMAKE_INSTALL_PREFIX PROPERTY HELPSTRING)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT
        OR _larkhelm_prefix_help STREQUAL "Install path prefix, prepended onto install directories.")
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}" CACHE PATH
        "Prefix of the user install (your home folder); the Debian package installs under /usr" FORCE)
endif()

set(LARKHELM_VST3_ARCH_FOLDER "${JUCE_TARGET_ARCHITECTURE}-linux")

function(larkhelm_install_layout layout)
    if(layout STREQUAL "user")
        set(vst3 ".vst3")
        set(lv2 ".lv2")
        set(bin ".local/bin")
        set(share ".local/share")
        set(component COMPONENT user)
    elseif(layout STREQUAL "system")
        set(vst3 "lib/vst3")
        set(lv2 "lib/lv2")
        set(bin "bin")
        set(share "share")
        set(component COMPONENT system EXCLUDE_FROM_ALL)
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

    install(FILES "${PROJECT_SOURCE_DIR}/packaging/larkhelm.desktop"
        DESTINATION "${share}/applications" ${component})
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/larkhelm.svg"
        DESTINATION "${share}/icons/hicolor/scalable/apps" ${component})
endfunction()

larkhelm_install_layout(user)
larkhelm_install_layout(system)

# Everything an install takes, for scripts/install.sh to build first.
add_custom_target(larkhelm-installables)
add_dependencies(larkhelm-installables Larkhelm_VST3 Larkhelm_LV2 Larkhelm_Standalone)
if(TARGET larkhelm-render)
    add_dependencies(larkhelm-installables larkhelm-render)
endif()
