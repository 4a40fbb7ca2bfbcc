# The Debian package: `cpack -G DEB` in the build folder writes package/larkhelm_<version>_<arch>.deb
# from the "system" layout of Install.cmake under /usr, with the copyright file and the
# changelog that Debian's policy asks for. Dependencies come from dpkg-shlibdeps, and
# from the list below for the libraries that JUCE opens with dlopen, which it cannot see.
set(LARKHELM_PACKAGE_MAINTAINER "Larkhelm developers <${LARKHELM_CONTACT_EMAIL}>")
set(LARKHELM_PACKAGE_RELEASE 1)
set(_larkhelm_doc "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${_larkhelm_doc}")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/packaging/copyright.in"
    "${PROJECT_SOURCE_DIR}/packaging/changelog"
    "${PROJECT_SOURCE_DIR}/LICENSE"
    "${PROJECT_SOURCE_DIR}/Resources/Inter-LICENSE.txt")

# Appends a licence paragraph whose text is a whole file, indented the way Debian's
# copyright format wants: a space before each line, " ." for an empty one.
function(_larkhelm_append_licence copyright name file)
    file(READ "${file}" text)
    string(REGEX REPLACE "[ \t\r]+\n" "\n" text "${text}")
    string(REGEX REPLACE "^\n+|\n+$" "" text "${text}")
    string(REPLACE "\n" "\n " text " ${text}")
    string(REGEX REPLACE "\n (\n|$)" "\n .\\1" text "${text}")
    string(REGEX REPLACE "\n (\n|$)" "\n .\\1" text "${text}")
    file(APPEND "${copyright}" "\nLicense: ${name}\n${text}\n")
endfunction()

set(_larkhelm_copyright "${_larkhelm_doc}/copyright")
configure_file("${PROJECT_SOURCE_DIR}/packaging/copyright.in" "${_larkhelm_copyright}" COPYONLY)
_larkhelm_append_licence("${_larkhelm_copyright}" AGPL-3+ "${PROJECT_SOURCE_DIR}/LICENSE")
file(APPEND "${_larkhelm_copyright}" "\nLicense: AGPL-3\n"
    " JUCE is licensed under version 3 of the GNU Affero General Public License,\n"
    " whose text is the AGPL-3+ licence above.\n")
_larkhelm_append_licence("${_larkhelm_copyright}" OFL-1.1 "${PROJECT_SOURCE_DIR}/Resources/Inter-LICENSE.txt")

# The changelog's newest entry names the package's version; a version bump needs an entry.
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/changelog" _larkhelm_changelog_head LIMIT_COUNT 1)
set(_larkhelm_package_version "${PROJECT_VERSION}-${LARKHELM_PACKAGE_RELEASE}")
if(NOT _larkhelm_changelog_head MATCHES "^larkhelm \\(${_larkhelm_package_version}\\) ")
    message(WARNING "packaging/changelog has no entry for ${_larkhelm_package_version} at its top")
endif()

execute_process(
    COMMAND "${LARKHELM_GZIP}" -9 -n -c "${PROJECT_SOURCE_DIR}/packaging/changelog"
    OUTPUT_FILE "${_larkhelm_doc}/changelog.Debian.gz"
    COMMAND_ERROR_IS_FATAL ANY)

install(FILES "${_larkhelm_copyright}" "${_larkhelm_doc}/changelog.Debian.gz"
    DESTINATION share/doc/larkhelm COMPONENT system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME larkhelm)
set(CPACK_PACKAGE_VENDOR Larkhelm)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${LARKHELM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "voice conversion client: VST3 and LV2 plug-in and stand-alone app")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Larkhelm is the desktop client of a cloud voice-conversion service. It"
    "uploads a recorded vocal, has the service sing it in the voice of a chosen"
    "artist and brings the converted WAV file back, ready to play through its"
    "output or to drag into the host."
    "."
    "It comes as a VST3 and an LV2 audio effect for digital audio workstations"
    "and as the stand-alone application larkhelm, with larkhelm-render for"
    "rendering many files from the command line.")

# Only the system layout goes into the package, under /usr. It is staged with DESTDIR,
# so that the install prefix is /usr itself, as the desktop entry's Exec line needs.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};system;/")
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LARKHELM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${LARKHELM_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LARKHELM_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE loads the X libraries at run time (juce_gui_basics' X11 symbols); without them the
# app and the plug-in's window fail on a machine that has none installed.
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS
    libx11-6 libxext6 libxcursor1 libxinerama1 libxrender1 libxrandr2)
# Opening the result folder and the service's web pages goes through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
