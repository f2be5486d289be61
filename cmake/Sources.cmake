# Source sets, by folder. Within log/, package/ and registry/ a file whose name
# holds "Win" is Windows-only and one ending in "Native.cpp" is the host's
# counterpart; everything else in app/, log/, package/ and registry/ is
# platform-independent. win/ is Windows-only.
set(QPL_ROOT ${CMAKE_CURRENT_SOURCE_DIR})

file(GLOB QPL_APP_SOURCES CONFIGURE_DEPENDS ${QPL_ROOT}/app/*.cpp)
list(REMOVE_ITEM QPL_APP_SOURCES ${QPL_ROOT}/app/Main.cpp)

file(GLOB QPL_SHARED_SOURCES CONFIGURE_DEPENDS
  ${QPL_ROOT}/log/*.cpp ${QPL_ROOT}/package/*.cpp ${QPL_ROOT}/registry/*.cpp)
# The product's one program log object: linked into the executable alone.
set(QPL_PRODUCT_ONLY_SOURCES ${QPL_ROOT}/log/LogFileInstanceWin.cpp)
list(REMOVE_ITEM QPL_SHARED_SOURCES ${QPL_PRODUCT_ONLY_SOURCES})
set(QPL_PORTABLE_SOURCES ${QPL_APP_SOURCES})
set(QPL_WINDOWS_ONLY_SOURCES)
set(QPL_NATIVE_ONLY_SOURCES)
foreach(Source IN LISTS QPL_SHARED_SOURCES)
  get_filename_component(Name ${Source} NAME)
  if(Name MATCHES "Win")
    list(APPEND QPL_WINDOWS_ONLY_SOURCES ${Source})
  elseif(Name MATCHES "Native\\.cpp$")
    list(APPEND QPL_NATIVE_ONLY_SOURCES ${Source})
  else()
    list(APPEND QPL_PORTABLE_SOURCES ${Source})
  endif()
endforeach()

file(GLOB QPL_WIN_SOURCES CONFIGURE_DEPENDS ${QPL_ROOT}/win/*.cpp)
# Restricts the DLL search before any other static object is made: part of the
# executable, never of a test that shares the library.
list(REMOVE_ITEM QPL_WIN_SOURCES ${QPL_ROOT}/win/RestrictDllSearch.cpp)
list(APPEND QPL_PRODUCT_ONLY_SOURCES ${QPL_ROOT}/win/RestrictDllSearch.cpp)
# PackGuid is pure text work in win/ that the host build also compiles, so that
# its unit test runs natively.
list(APPEND QPL_NATIVE_ONLY_SOURCES ${QPL_ROOT}/win/PackGuid.cpp)

function(qpl_warnings Target)
  target_compile_options(${Target} PRIVATE -Wall -Wextra -Wshadow -Wno-unused-parameter)
  target_include_directories(${Target} PUBLIC ${QPL_ROOT})
endfunction()

# GoogleTest from the Debian source package; it builds for the host and, with
# the posix thread model, for mingw-w64.
function(qpl_add_googletest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources are missing: run scripts/install-deps.sh (package googletest)")
  endif()
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endfunction()
