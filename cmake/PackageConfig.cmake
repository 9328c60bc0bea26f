# Read by cpack before it makes the package. The files' times in the package
# are SOURCE_DATE_EPOCH: the caller's, or else the last commit's, or else
# (a source tree without its history) the release day's.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -C "${CPACK_TAVVIK_SOURCE_DIR}" log -1 --format=%ct
        RESULT_VARIABLE tavvik_git_status OUTPUT_VARIABLE tavvik_epoch
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT tavvik_git_status EQUAL 0 OR NOT tavvik_epoch MATCHES "^[0-9]+$")
        execute_process(COMMAND date -u -d "${CPACK_TAVVIK_FALLBACK_SOURCE_DATE}" +%s
            OUTPUT_VARIABLE tavvik_epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${tavvik_epoch}")
endif()
