# The same sources and the same carried package give the same executable, byte
# for byte, whatever folder the build runs in and whenever it runs.
#
# The one time the image holds (the PE header's time stamp, from which its
# checksum follows) is fixed: SOURCE_DATE_EPOCH when it is set where the build
# is configured, else the time of the checked-out commit, else 0 when the
# sources are not a git checkout. GNU ld takes it from SOURCE_DATE_EPOCH in the
# link's environment. The stand-in packages take the same time.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(QPL_BUILD_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  set(QPL_BUILD_EPOCH_ORIGIN "SOURCE_DATE_EPOCH")
else()
  execute_process(COMMAND git -C ${CMAKE_CURRENT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE QPL_BUILD_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE GitStatus)
  if(GitStatus EQUAL 0 AND QPL_BUILD_EPOCH MATCHES "^[0-9]+$")
    set(QPL_BUILD_EPOCH_ORIGIN "the commit's time")
    # A new commit or checkout changes the time: configure again then.
    execute_process(COMMAND git -C ${CMAKE_CURRENT_SOURCE_DIR} rev-parse --path-format=absolute --git-path logs/HEAD
      OUTPUT_VARIABLE GitHeadLog OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(EXISTS "${GitHeadLog}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${GitHeadLog}")
    endif()
  else()
    set(QPL_BUILD_EPOCH 0)
    set(QPL_BUILD_EPOCH_ORIGIN "no commit found and no SOURCE_DATE_EPOCH")
  endif()
endif()
if(NOT QPL_BUILD_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds since 1970, not \"${QPL_BUILD_EPOCH}\"")
endif()
message(STATUS "Build time stamp: ${QPL_BUILD_EPOCH} (${QPL_BUILD_EPOCH_ORIGIN})")

if(WIN32)
  # Paths of the source and build folders never enter the objects (file names
  # in assertions, debug sections, the assembler's file records).
  add_compile_options(-ffile-prefix-map=${CMAKE_CURRENT_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
  set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QPL_BUILD_EPOCH})
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QPL_BUILD_EPOCH})
endif()
