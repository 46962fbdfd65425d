# Cross build for the unit's processor: 32-bit ARM (hard float) with Debian's
# arm-linux-gnueabihf toolchain. The test programs run on this machine through qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(TOVREL_ARM_TRIPLET arm-linux-gnueabihf)
set(TOVREL_ARM_SYSROOT /usr/${TOVREL_ARM_TRIPLET})

set(CMAKE_C_COMPILER ${TOVREL_ARM_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TOVREL_ARM_TRIPLET}-g++)

# Libraries and headers come only from the ARM tree, never from the host (the host's x86
# libasound would otherwise be found and fail to link); programs (cmake's helpers) from the host.
set(CMAKE_FIND_ROOT_PATH ${TOVREL_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs (and gtest_discover_tests' listing run) go through the emulator, which finds
# the ARM loader and libc under the cross tree.
find_program(TOVREL_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TOVREL_QEMU_ARM} -L ${TOVREL_ARM_SYSROOT})

# GCC notes every by-value aggregate whose passing changed in GCC 7.1 on this ABI; every object
# here comes from the one compiler, so the notes say nothing.
set(CMAKE_C_FLAGS_INIT "-Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
