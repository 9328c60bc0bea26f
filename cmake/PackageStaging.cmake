# Run by cpack on the staged package tree (CPACK_PRE_BUILD_SCRIPTS), where
# the package differs from `cmake --install`:
# - the face is a link to Debian's fonts-dseg, which the package depends on,
#   in place of the copy (and its licence text) other systems get; the
#   program opens it from its resource folder as ever;
# - the program also loses the sections Debian's dh_strip removes;
# - lintian is told why it finds no fortified calls.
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

execute_process(
    COMMAND "${CPACK_TAVVIK_STRIP}" --remove-section=.comment --remove-section=.note "${tavvik_root}/bin/tavvik"
    COMMAND_ERROR_IS_FATAL ANY)

# The program is compiled with _FORTIFY_SOURCE, but each of its fortifiable
# calls (read into a local array, memcpy into sun_path after a length check)
# has a size the compiler proves in bounds, so none is left to check at run
# time: lintian's tag then says so itself, "may be a false positive".
file(WRITE "${tavvik_root}/share/lintian/overrides/tavvik"
"# Built with -D_FORTIFY_SOURCE=2; every fortifiable call is proven in bounds at
# compile time, so no __*_chk call remains.
tavvik: hardening-no-fortify-functions [usr/bin/tavvik]
")
