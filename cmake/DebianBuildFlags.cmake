# Debian's compiler and linker flags, as dpkg-buildflags gives them with
# every hardening feature on (fortified functions, stack protector, PIE,
# read-only relocations bound at start-up), for the whole build: the release
# preset turns them on, so that the package cpack makes from it is built as
# Debian builds its own. Their -O and -g come before the build type's own.
option(TAVVIK_DEBIAN_BUILD_FLAGS "Compile and link with dpkg-buildflags' flags, every hardening feature on" OFF)

if(TAVVIK_DEBIAN_BUILD_FLAGS)
    if(TAVVIK_SANITIZERS)
        message(FATAL_ERROR "TAVVIK_DEBIAN_BUILD_FLAGS and TAVVIK_SANITIZERS do not go together")
    endif()
    find_program(TAVVIK_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
    # Run in the source folder: its -ffile-prefix-map maps that folder to ".",
    # so that no build's path ends up in the program.
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${TAVVIK_DPKG_BUILDFLAGS} --get ${kind}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE tavvik_debian_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    string(APPEND CMAKE_CXX_FLAGS " ${tavvik_debian_CPPFLAGS} ${tavvik_debian_CXXFLAGS}")
    string(APPEND CMAKE_EXE_LINKER_FLAGS " ${tavvik_debian_LDFLAGS}")
    string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${tavvik_debian_LDFLAGS}")
    string(APPEND CMAKE_MODULE_LINKER_FLAGS " ${tavvik_debian_LDFLAGS}")
endif()
