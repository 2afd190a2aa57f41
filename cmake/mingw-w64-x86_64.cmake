# Toolchain for the Windows x64 build: Debian's mingw-w64 cross compiler, posix thread model
# (std::thread, std::mutex and friends come from winpthread).
#   cmake -S . -B build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(NS_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${NS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${NS_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${NS_MINGW_TRIPLET}-dlltool CACHE FILEPATH "dlltool")

# Headers and libraries come from the mingw-w64 sysroot only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${NS_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
