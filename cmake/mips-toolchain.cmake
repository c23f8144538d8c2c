# The board's CPU and C library: gcc with libstdc++ for mips-linux-musl, which cmake/mips-musl-toolchain builds into
# QUORIN_TOOLCHAIN, against the board's root that cmake/mips-sysroot builds into QUORIN_SYSROOT. The root is the
# compiler's sysroot, so that no header or library of the host can be found. Programs and tests run under qemu-mips with
# that folder as their root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_C_COMPILER ${QUORIN_TOOLCHAIN}/bin/mips-linux-musl-gcc)
set(CMAKE_CXX_COMPILER ${QUORIN_TOOLCHAIN}/bin/mips-linux-musl-g++)
set(CMAKE_CXX_STANDARD_LIBRARIES -latomic)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORIN_SYSROOT QUORIN_TOOLCHAIN)
set(CMAKE_SYSROOT ${QUORIN_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${QUORIN_SYSROOT})
set(Boost_INCLUDE_DIR ${QUORIN_SYSROOT}/usr/include CACHE PATH "Boost for the board")
set(BOOST_LIBRARYDIR ${QUORIN_SYSROOT}/usr/lib)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${QUORIN_SYSROOT}/usr/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${QUORIN_SYSROOT})
# The libraries are found at run time as the board would find them, in /usr/lib of the emulator's root, so that a
# test can put others first with LD_LIBRARY_PATH.
list(APPEND CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES ${QUORIN_SYSROOT}/usr/lib)
set(CMAKE_EXE_LINKER_FLAGS_INIT -Wl,-rpath-link,${QUORIN_SYSROOT}/usr/lib)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -Wl,-rpath-link,${QUORIN_SYSROOT}/usr/lib)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -Wl,-rpath-link,${QUORIN_SYSROOT}/usr/lib)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mips -L ${QUORIN_SYSROOT})
