# Run by cpack on the staged package tree (CPACK_PRE_BUILD_SCRIPTS), where
# the package differs from `cmake --install`:
# - the face is a link to Debian's fonts-dseg, which the package depends on,
#   in place of the copy (and its licence text) other systems get; the
#   program opens it from its resource folder as ever;
# - the program and its backends' modules also lose the sections Debian's
#   dh_strip removes.
set(tavvik_root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

set(tavvik_font "${tavvik_root}/${CPACK_TAVVIK_PACKAGED_FONT}")
if(NOT EXISTS "${tavvik_font}")
    message(FATAL_ERROR "the staged package has no ${CPACK_TAVVIK_PACKAGED_FONT}")
endif()
get_filename_component(tavvik_font_dir "${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_TAVVIK_PACKAGED_FONT}" DIRECTORY)
# Relative, as Debian wants links within /usr.
file(RELATIVE_PATH tavvik_font_link "${tavvik_font_dir}" "${CPACK_TAVVIK_DEBIAN_FONT}")
file(REMOVE "${tavvik_font}")
file(CREATE_LINK "${tavvik_font_link}" "${tavvik_font}" SYMBOLIC)
string(REGEX REPLACE "\\.ttf$" ".LICENSE.txt" tavvik_font_license "${tavvik_font}")
file(REMOVE "${tavvik_font_license}")

file(GLOB_RECURSE tavvik_modules "${tavvik_root}/lib/*.so")
foreach(tavvik_elf "${tavvik_root}/bin/tavvik" ${tavvik_modules})
    execute_process(
        COMMAND "${CPACK_TAVVIK_STRIP}" --remove-section=.comment --remove-section=.note "${tavvik_elf}"
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
