# Installation and the Debian package.
#
#   cmake --install build --prefix /usr/local
#       bin/velm and share/man/man1/velm.1.gz under the prefix.
#   cd build && cpack -G DEB
#       velm_<version>-<revision>_<arch>.deb, installing into /usr, with the
#       stripped program, the manual page and, in /usr/share/doc/velm, the
#       copyright file and changelog.Debian.gz.
#
# The manual page and the Debian changelog are compressed at build time with
# gzip -9n (no name, no time stamp), so the results do not depend on when or
# where they were built. Without gzip the manual page is installed as it is.

include(GNUInstallDirs)

set(VELM_PACKAGE_MAINTAINER "velm developers <velm@example.org>" CACHE STRING
    "Maintainer field of the Debian package: a name and an address in angle brackets")

set(velm_manual_page "${PROJECT_SOURCE_DIR}/velm.1")
set(velm_debian_dir "${PROJECT_SOURCE_DIR}/packaging/debian")

# Directories made by the install get 0755 whatever the umask of the user.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS velm RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT velm)

# The manual page and the changelog must say the version that is built; a
# mismatch means a release step was forgotten, so say so at configure time.
file(STRINGS "${velm_manual_page}" velm_manual_title REGEX "^\\.TH ")
if(NOT velm_manual_title MATCHES "\"velm ${PROJECT_VERSION}\"")
  message(WARNING "velm.1: the .TH line does not name velm ${PROJECT_VERSION}: ${velm_manual_title}")
endif()

# The Debian revision is taken from the newest changelog entry, whose upstream
# part must be the project's version: "velm (1.0.0-1) unstable; urgency=medium".
set(velm_debian_revision 1)
file(STRINGS "${velm_debian_dir}/changelog" velm_changelog_top LIMIT_COUNT 1)
if(velm_changelog_top MATCHES "^velm \\(([^)-]+)-([^)]+)\\) ")
  set(velm_debian_revision "${CMAKE_MATCH_2}")
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(WARNING "packaging/debian/changelog: the newest entry is for ${CMAKE_MATCH_1}, "
                    "the project is ${PROJECT_VERSION}; add an entry for it")
  endif()
else()
  message(WARNING "packaging/debian/changelog: cannot read the version of the newest entry: "
                  "${velm_changelog_top}")
endif()

find_program(VELM_GZIP gzip)
if(NOT VELM_GZIP)
  # man reads a page that is not compressed as well; the package, which
  # must hold compressed documents, cannot be made (cpack finds no
  # configuration).
  message(WARNING "gzip not found: the manual page is installed uncompressed, as velm.1, "
                  "and the Debian package cannot be made")
  install(FILES "${velm_manual_page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT velm)
  return()
endif()

# Compresses source into output; gzip works on a copy, which it replaces.
function(velm_gzip_file source output)
  string(REGEX REPLACE "\\.gz$" "" plain "${output}")
  get_filename_component(name "${output}" NAME)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${plain}"
    COMMAND "${VELM_GZIP}" -9nf "${plain}"
    DEPENDS "${source}"
    COMMENT "Compressing ${name}"
    VERBATIM)
endfunction()

set(velm_manual_gz "${CMAKE_CURRENT_BINARY_DIR}/velm.1.gz")
set(velm_changelog_gz "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz")
velm_gzip_file("${velm_manual_page}" "${velm_manual_gz}")
velm_gzip_file("${velm_debian_dir}/changelog" "${velm_changelog_gz}")
add_custom_target(velm_manual ALL DEPENDS "${velm_manual_gz}" "${velm_changelog_gz}")

install(FILES "${velm_manual_gz}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT velm)

# The copyright file and the Debian changelog belong to the package only: a plain
# `cmake --install` leaves them out, cpack asks for this component by name.
install(FILES "${velm_debian_dir}/copyright" "${velm_changelog_gz}"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT debian EXCLUDE_FROM_ALL)

if(NOT CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  return()  # a project that includes velm makes its own packages
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velm)
set(CPACK_PACKAGE_VENDOR "velm developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${VELM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "line filter for Japanese text in Shift-JIS")
set(CPACK_PACKAGE_DESCRIPTION
"velm reads text line by line and passes every line through a chain of small
filters, in the order in which they are named on the command line. It cuts
escape sequences, backspaces and control codes; converts line ends to CR LF,
tabs to spaces and spaces to tabs, and full-width spaces to plain spaces;
cuts leading or trailing white space; wraps, centres or right-aligns lines
without splitting double-byte characters; and replaces strings, one pair
given on the command line or many pairs read from a dictionary file.

Input files are found by wildcard patterns, optionally in all
sub-directories; one command line can filter several sets of files
differently. Messages and the usage text are in Shift-JIS.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# One package that holds the program, its manual page and the Debian documents.
set(CPACK_COMPONENTS_ALL velm debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_PACKAGE_NAME velm)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${velm_debian_revision}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/bench/corpus/" "/bench/out/")

include(CPack)
