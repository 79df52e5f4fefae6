# The Debian package. CPack takes its files from the install rules, so a program installed
# there is packaged with no change here; packaging/deb_staging.cmake adds what only the
# package carries. scripts/build_deb builds it.
if(CMAKE_VERSION VERSION_LESS 3.19)
  message(STATUS "no Debian package: its staging step needs CMake 3.19")
  return()
endif()

set(TOLM_DEB_MAINTAINER "tolm maintainers <maintainers@users.noreply.c-seed-ab32892e.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLM_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the stripped programs need (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "echomail area manager for FidoNet hubs")
# Debian's tools take description lines of up to 80 characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Answers the area requests that downlinks send by netmail, links and unlinks\n"
    "echo areas in tolm.cfg and Squish.cfg, and creates areas arriving unannounced.")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
# Read by the staging script, which CPack runs with the CPACK_ variables of this file.
set(CPACK_TOLM_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb_staging.cmake)
include(CPack)
