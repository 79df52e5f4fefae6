# Installs the build BUILD_DIR under a fresh PREFIX and checks that the programs, the man
# pages and the sample configuration land where a sysop looks for them.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

include(GNUInstallDirs)
set(expected
    "${CMAKE_INSTALL_BINDIR}/tolm"
    "${CMAKE_INSTALL_BINDIR}/tolm-dump"
    "${CMAKE_INSTALL_BINDIR}/tolm-post"
    "${CMAKE_INSTALL_MANDIR}/man1/tolm.1"
    "${CMAKE_INSTALL_MANDIR}/man1/tolm-dump.1"
    "${CMAKE_INSTALL_MANDIR}/man1/tolm-post.1"
    "${CMAKE_INSTALL_MANDIR}/man5/tolm.cfg.5"
    "${CMAKE_INSTALL_DATAROOTDIR}/doc/tolm/examples/hub/tolm.cfg"
    "${CMAKE_INSTALL_DATAROOTDIR}/doc/tolm/examples/hub/Squish.cfg"
    "${CMAKE_INSTALL_DATAROOTDIR}/doc/tolm/examples/hub/tolm.use")
foreach(file IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# Only the dump tool runs here: the program itself would take the machine's instance lock.
execute_process(COMMAND "${PREFIX}/${CMAKE_INSTALL_BINDIR}/tolm-dump" --help
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "^Usage: tolm-dump")
  message(FATAL_ERROR "installed tolm-dump does not run (${result}):\n${output}")
endif()
# The example's directories must exist for the example to run; their placeholders are not needed.
foreach(dir netmail badarea outbound msgbase)
  if(NOT IS_DIRECTORY "${PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/doc/tolm/examples/hub/${dir}")
    message(FATAL_ERROR "example directory not installed: ${dir}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "install layout complete")
