# What a Debian package needs beyond what resources/ installs: the licences
# and a changelog under the documentation folder; and the package itself, of
# everything that `cmake --install` installs
# (`cpack --config build/release/CPackConfig.cmake`).

set(TAVVIK_PACKAGE_MAINTAINER "The Tavvik developers <tavvik@users.noreply.github.com>"
    CACHE STRING "The Debian package's maintainer, name and address")

set(TAVVIK_PACKAGING_DIR ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${TAVVIK_PACKAGING_DIR})

# A licence text as a paragraph of a Debian copyright file: every line
# indented by one space, an empty line as " .".
function(tavvik_copyright_paragraph text out)
    string(REGEX REPLACE "\n+$" "" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(result "")
    foreach(line IN LISTS lines)
        if(line STREQUAL "")
            string(APPEND result " .\n")
        else()
            string(APPEND result " ${line}\n")
        endif()
    endforeach()
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

file(READ ${PROJECT_SOURCE_DIR}/LICENSE tavvik_license)
# The MIT text below its title and copyright line; Debian calls it Expat.
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" tavvik_license "${tavvik_license}")
tavvik_copyright_paragraph("${tavvik_license}" tavvik_license)
file(READ ${PROJECT_SOURCE_DIR}/resources/DSEG7Classic-Bold.LICENSE.txt tavvik_font_license)
string(REGEX REPLACE "^.*\nLicense: OFL-1.1\n" "" tavvik_font_license "${tavvik_font_license}")
tavvik_copyright_paragraph("${tavvik_font_license}" tavvik_font_license)
file(WRITE ${TAVVIK_PACKAGING_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Tavvik

Files: *
Copyright: 2026 The Tavvik developers
License: Expat

Files: resources/DSEG7Classic-Bold.ttf
Copyright: 2017-2020 keshikan (http://www.keshikan.net), with Reserved Font Name \"DSEG\"
License: OFL-1.1

License: Expat
${tavvik_license}
License: OFL-1.1
${tavvik_font_license}")

# The release history as it is (cmake/changelog, Debian's format already).
# gzip -n keeps the name and time out of the file, so builds are reproducible.
configure_file(${TAVVIK_CHANGELOG} ${TAVVIK_PACKAGING_DIR}/changelog COPYONLY)
execute_process(COMMAND gzip -9nf ${TAVVIK_PACKAGING_DIR}/changelog COMMAND_ERROR_IS_FATAL ANY)

set(TAVVIK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tavvik)
install(FILES ${TAVVIK_PACKAGING_DIR}/copyright ${TAVVIK_PACKAGING_DIR}/changelog.gz DESTINATION ${TAVVIK_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavvik)
set(CPACK_PACKAGE_VENDOR "The Tavvik developers")
set(CPACK_PACKAGE_CONTACT "${TAVVIK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop metronome drawn like a piece of hardware")
set(CPACK_PACKAGE_DESCRIPTION "Tavvik clicks on every beat at any tempo from 30 to 300 beats per minute.
Its one small window shows the tempo on a seven-segment read-out between two
nudge buttons, six preset tempos and a wide Start/Stop button. Each click is
placed at an exact frame of the audio stream, so a busy desktop does not move
a beat.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links, with the versions their symbols need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The face is Debian's fonts-dseg, which the package links to rather than
# carrying a copy (cmake/PackageStaging.cmake); shlibdeps adds the libraries.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dseg")
# Wayland desktops without Qt's Wayland plugin run the program through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# What the package holds differently from `cmake --install`, done to the
# staged tree before cpack archives it.
set(TAVVIK_PACKAGED_FONT ${CMAKE_INSTALL_DATADIR}/tavvik/DSEG7Classic-Bold.ttf)
set(TAVVIK_DEBIAN_FONT /usr/share/fonts/truetype/dseg/DSEG7Classic-Bold.ttf)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageStaging.cmake)
# Every run of cpack on one commit gives the same file: the files' times are
# the last commit's (cmake/PackageConfig.cmake).
set(TAVVIK_FALLBACK_SOURCE_DATE "${TAVVIK_RELEASE_DATE} 12:00 UTC")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake)
set(CPACK_TAVVIK_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_TAVVIK_FALLBACK_SOURCE_DATE "${TAVVIK_FALLBACK_SOURCE_DATE}")
set(CPACK_TAVVIK_PACKAGED_FONT "${TAVVIK_PACKAGED_FONT}")
set(CPACK_TAVVIK_DEBIAN_FONT "${TAVVIK_DEBIAN_FONT}")
set(CPACK_TAVVIK_STRIP "${CMAKE_STRIP}")
include(CPack)
