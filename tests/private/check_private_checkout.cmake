# Runs the end-to-end tests that start the binary as another user against a copy of the binary
# in a folder of mode 0700, as a checkout in a private home directory has it. They must pass
# (as root, by running a copy the other user can reach) or skip with their reason; as root with
# an open /tmp they must run, not skip.
set(private "${BUILD_DIR}/private-checkout")
file(REMOVE_RECURSE "${private}")
file(MAKE_DIRECTORY "${private}")
file(CHMOD "${private}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(COPY "${TOLM}" DESTINATION "${private}")
get_filename_component(name "${TOLM}" NAME)
set(filter "ScanFaultTest.UnusableMailDirectoriesAreLoggedAndTheNextRunDoesTheWork")
string(APPEND filter ":ScanFaultTest.UplinkRequestThatCannotBeSentIsNotQueued")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TOLM_BINARY=${private}/${name}" TMPDIR=/tmp
                        "${E2E_TESTS}" "--gtest_filter=${filter}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${private}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "tests against a binary in a private folder failed (${result}):\n${output}")
endif()
if(NOT output MATCHES "PASSED  \\] 2 tests")
  if(uid STREQUAL "0")
    message(FATAL_ERROR "as root both tests must run:\n${output}")
  endif()
endif()
message(STATUS "${output}")
