# Cross build for 64-bit Windows (PE32+, x86-64) with MinGW-w64 GCC, POSIX thread
# model (the win32-thread driver lacks std::mutex and std::thread). Programs built
# here run on the build host under Wine: CTest and gtest discovery prefix them with
# CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(QUILLORA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLORA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLORA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLORA_MINGW_TRIPLET}-windres)

# Target libraries and headers come from the MinGW-w64 sysroot only; programs
# (python3, osslsigncode, the packer) from the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLORA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every module carries its own C++ runtime: libstdc++, libgcc and winpthread are
# linked in statically, so a plug-in folder needs no MinGW DLLs next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Debian's wine64 package keeps its loader off PATH.
find_program(QUILLORA_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT QUILLORA_WINE64)
  find_program(QUILLORA_WINE64 NAMES wine64 wine)
endif()
if(QUILLORA_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${QUILLORA_WINE64}")
endif()
