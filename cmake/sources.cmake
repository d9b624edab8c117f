# The sources of the velm_core library, for the main build and the fuzz build
# alike: every .cc file under src/ but the entry points, the tests and the
# fakes, with the platform files of the system the build is for (*_posix.cc,
# or *_win32.cc on Windows).
function(velm_core_sources root out)
  file(GLOB sources CONFIGURE_DEPENDS
    ${root}/src/common/*.cc ${root}/src/driver/*.cc ${root}/src/driver/*/*.cc
    ${root}/src/filters/*.cc ${root}/src/replace/*.cc ${root}/src/platform/*.cc)
  list(FILTER sources EXCLUDE REGEX "(_test|_fake|/main|/main_win32)\\.cc$")
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cc$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cc$")
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
