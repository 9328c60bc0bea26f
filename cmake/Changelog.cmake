# The release history, cmake/changelog, in Debian's changelog format: the
# package ships it as it is, and the metainfo lists a release per entry.
# Sets TAVVIK_RELEASE_DATE (the newest entry's day, YYYY-MM-DD) and
# TAVVIK_METAINFO_RELEASES (the metainfo's <release> elements, newest first).

set(TAVVIK_CHANGELOG ${PROJECT_SOURCE_DIR}/cmake/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TAVVIK_CHANGELOG})

function(tavvik_xml_text text out)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(tavvik_read_changelog)
    file(READ ${TAVVIK_CHANGELOG} text)
    # Semicolons would split CMake's lists; they come back in the XML.
    string(REPLACE ";" "__SEMICOLON__" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(releases "")
    set(items "")
    set(item "")
    set(version "")
    set(newest_version "")
    set(newest_date "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^tavvik \\(([^)]+)\\)")
            set(version "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^  \\* (.*)$")
            list(APPEND items "${item}")
            set(item "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^    +(.*)$" AND NOT item STREQUAL "")
            string(APPEND item " ${CMAKE_MATCH_1}")
        elseif(line MATCHES "^ -- .*>  (.+)$")
            if(version STREQUAL "")
                message(FATAL_ERROR "${TAVVIK_CHANGELOG}: a trailer line without its entry's heading")
            endif()
            execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}" +%F
                OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
            list(APPEND items "${item}")
            set(description "")
            foreach(entry IN LISTS items)
                if(NOT entry STREQUAL "")
                    tavvik_xml_text("${entry}" entry)
                    string(APPEND description "          <li>${entry}</li>\n")
                endif()
            endforeach()
            string(APPEND releases
                "    <release version=\"${version}\" date=\"${date}\">\n"
                "      <description>\n        <ul>\n${description}        </ul>\n      </description>\n"
                "    </release>\n")
            if(newest_version STREQUAL "")
                set(newest_version "${version}")
                set(newest_date "${date}")
            endif()
            set(version "")
            set(items "")
            set(item "")
        endif()
    endforeach()
    if(NOT newest_version STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "${TAVVIK_CHANGELOG}: the newest entry is '${newest_version}', "
            "the project's version ${PROJECT_VERSION}")
    endif()
    string(REPLACE "__SEMICOLON__" ";" releases "${releases}")
    string(REGEX REPLACE "\n$" "" releases "${releases}")
    set(TAVVIK_RELEASE_DATE "${newest_date}" PARENT_SCOPE)
    set(TAVVIK_METAINFO_RELEASES "${releases}" PARENT_SCOPE)
endfunction()

tavvik_read_changelog()
