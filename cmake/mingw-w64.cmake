# Cross-build for 64-bit Windows with the Debian mingw-w64 toolchain. The posix
# thread model is needed by GoogleTest; -static keeps the C++ runtime inside the
# executables so that they import nothing but Windows' own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QPL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QPL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QPL_MINGW_PREFIX}-g++-posix)
set(CMAKE_ASM_COMPILER ${QPL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_RC_COMPILER ${QPL_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QPL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
