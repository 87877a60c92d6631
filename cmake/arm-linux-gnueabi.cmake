# The board: ARM926EJ-S (ARMv5TE, little-endian, soft float, Linux, armel ABI), built with
# Debian's arm-linux-gnueabi cross compiler against Debian's armel packages installed
# side by side with the host's (multiarch; scripts/board-build.sh installs them).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv5te)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_C_FLAGS_INIT "-march=armv5te -mtune=arm926ej-s -mfloat-abi=soft")
# -Wno-psabi: GCC notes at every vector of some types that their passing changed in GCC 7.1;
# the firmware and every armel library it links are built by later compilers.
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -mtune=arm926ej-s -mfloat-abi=soft -Wno-psabi")
# The armel libraries' own dependencies live in the multiarch folders, which the cross
# linker does not search for indirect libraries by itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,-rpath-link,/usr/lib/arm-linux-gnueabi:/lib/arm-linux-gnueabi")

# pkg-config must see only the armel .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabi/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Programs (pkg-config, ffmpeg) come from the host; libraries and packages only from the
# multiarch folders CMAKE_LIBRARY_ARCHITECTURE points into.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Test programs and their discovery run through qemu on the board's CPU. The loader and C
# library are those of Debian's libc6:armel ("/lib/ld-linux.so.3" and the multiarch folders
# of the host's root, qemu's default); the cross compiler's own copies under
# /usr/arm-linux-gnueabi are for linking only and do not mix with the multiarch ones.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm;-cpu;arm926)
