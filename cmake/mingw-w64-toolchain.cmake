# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threads
# flavour). Use with -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-toolchain.cmake.
# The static freeglut, GLEW and GoogleTest come from tools/windows-deps.sh,
# which installs them under <build>/deps/prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# Test programs run under wine: ctest starts them through it.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

set(ZW_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps/prefix"
    CACHE PATH "Prefix that holds the static Windows builds of freeglut, GLEW and GoogleTest")
# try_compile projects run in their own binary folder: hand them the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZW_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${ZW_WINDOWS_DEPS}")
# Tools run on the build machine; headers and libraries only come from the target's trees.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
