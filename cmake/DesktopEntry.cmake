# Run by `cmake --install`, not at configure time: writes the desktop entry with the
# installed program's full path in its Exec line and installs it.
#   larkhelm_install_desktop_entry(TEMPLATE WORK_FOLDER BIN_FOLDER APPLICATIONS_FOLDER)
# BIN_FOLDER and APPLICATIONS_FOLDER are relative to the install prefix. DESTDIR is not
# part of the path written: it only stages the files.

# The program as an Exec argument: quoted when it holds a space or a reserved character,
# with ", `, $ and \ escaped inside the quotes, and every \ doubled again because the
# value of a desktop entry is itself an escaped string.
function(_larkhelm_desktop_exec_argument path out)
    if(path MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
        string(REPLACE "\\" "\\\\" path "${path}")
        string(REPLACE "\"" "\\\"" path "${path}")
        string(REPLACE "`" "\\`" path "${path}")
        string(REPLACE "$" "\\$" path "${path}")
        string(REPLACE "\\" "\\\\" path "${path}")
        set(path "\"${path}\"")
    endif()
    # A single % starts a field code.
    string(REPLACE "%" "%%" path "${path}")
    set(${out} "${path}" PARENT_SCOPE)
endfunction()

function(larkhelm_install_desktop_entry template work bin applications)
    _larkhelm_desktop_exec_argument("${CMAKE_INSTALL_PREFIX}/${bin}/larkhelm" program)

    file(READ "${template}" entry)
    # Replaced as plain text: a regular expression's replacement would take the
    # backslashes as escapes of its own.
    string(REGEX MATCH "\nExec=[^\n]*" exec_line "${entry}")
    if(exec_line STREQUAL "")
        message(FATAL_ERROR "${template} has no Exec line")
    endif()
    string(REPLACE "${exec_line}" "\nExec=${program}" entry "${entry}")
    string(REGEX REPLACE "\nTryExec=[^\n]*" "" entry "${entry}")

    file(MAKE_DIRECTORY "${work}")
    file(WRITE "${work}/larkhelm.desktop" "${entry}")
    file(INSTALL "${work}/larkhelm.desktop" DESTINATION "${CMAKE_INSTALL_PREFIX}/${applications}")
endfunction()
