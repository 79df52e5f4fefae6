# CPack runs this in the staging tree of the Debian package, after the install rules and
# before the package is made: it adds the files that only the package carries and
# compresses the manual pages, as Debian's tools expect them.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(docdir "${root}/share/doc/${CPACK_PACKAGE_NAME}")
set(source "${CPACK_TOLM_PACKAGING_DIR}")

# The changelog's newest entry names the version it describes: the one being packaged.
file(STRINGS "${source}/changelog" head LIMIT_COUNT 1)
if(NOT head MATCHES "^${CPACK_PACKAGE_NAME} \\(([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line is no entry: ${head}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "packaging/changelog: the newest entry is version ${CMAKE_MATCH_1}, "
                      "the project is ${CPACK_PACKAGE_VERSION}: add an entry for it")
endif()

function(gzip_in_place file)
  # -n: no name or time stamp in the header, so the same input gives the same bytes.
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed (${result}): ${error}")
  endif()
endfunction()

set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY "${source}/copyright" "${source}/changelog" DESTINATION "${docdir}"
     FILE_PERMISSIONS ${readable})
# The version has no Debian revision, so the package is native and its changelog is
# changelog.gz (changelog.Debian.gz goes with a revision).
gzip_in_place("${docdir}/changelog")

file(GLOB manuals "${root}/share/man/man*/*")
foreach(manual IN LISTS manuals)
  if(NOT manual MATCHES "\\.gz$")
    gzip_in_place("${manual}")
  endif()
endforeach()

# The directories the install made carry the builder's umask; a package built under umask 077
# would give users directories they cannot enter.
file(GLOB_RECURSE dirs LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(dir IN LISTS dirs)
  if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}")
    file(CHMOD "${dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
