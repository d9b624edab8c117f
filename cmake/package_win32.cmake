# The Windows package: `cpack -G ZIP` in the cross-build (build-win64) makes
# velm-<version>-win64.zip with velm.exe, README.md, LICENSE and the manual
# as plain text with CR LF line ends (velm.txt, rendered by groff from
# velm.1), all in one directory velm-<version>-win64.

set(velm_manual_page "${PROJECT_SOURCE_DIR}/velm.1")
set(velm_manual_text "${CMAKE_CURRENT_BINARY_DIR}/velm.txt")

install(TARGETS velm RUNTIME DESTINATION . COMPONENT velm)
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION . COMPONENT velm)

find_program(VELM_GROFF groff)
if(VELM_GROFF)
  # Plain ASCII without overstriking or escapes, each line ended in CR LF.
  add_custom_command(OUTPUT "${velm_manual_text}"
    COMMAND "${CMAKE_COMMAND}" -DGROFF=${VELM_GROFF} -DINPUT=${velm_manual_page} -DOUTPUT=${velm_manual_text}
            -P "${PROJECT_SOURCE_DIR}/cmake/manual_text.cmake"
    DEPENDS "${velm_manual_page}" "${PROJECT_SOURCE_DIR}/cmake/manual_text.cmake"
    COMMENT "Rendering the manual as velm.txt"
    VERBATIM)
  add_custom_target(velm_manual_text ALL DEPENDS "${velm_manual_text}")
  install(FILES "${velm_manual_text}" DESTINATION . COMPONENT velm)
else()
  message(WARNING "groff not found (package groff-base): the zip is made without the manual velm.txt")
endif()

if(NOT CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  return()
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME velm)
set(CPACK_PACKAGE_VENDOR "velm developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "velm-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
