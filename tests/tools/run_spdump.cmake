# Runs spdump and checks its exit code, and its output against a golden file when one is named.
# Set the environment variable SPDUMP_UPDATE_GOLDEN=1 to rewrite the golden files from the
# current output instead of comparing (then review the diff before committing).
#   -DSPDUMP=... -DARGS="a|b|c" -DEXPECT_RC=0 [-DGOLDEN=file] [-DEXPECT_STDERR=regex]
string(REPLACE "|" ";" ARGS "${ARGS}")
execute_process(COMMAND ${SPDUMP} ${ARGS} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL EXPECT_RC)
  message(FATAL_ERROR "spdump ${ARGS}: exit code ${rc}, expected ${EXPECT_RC}\nstderr: ${err}")
endif()
if(DEFINED EXPECT_STDERR AND NOT err MATCHES "${EXPECT_STDERR}")
  message(FATAL_ERROR "spdump ${ARGS}: stderr '${err}' does not match '${EXPECT_STDERR}'")
endif()
if(DEFINED GOLDEN)
  if("$ENV{SPDUMP_UPDATE_GOLDEN}" STREQUAL "1")
    file(WRITE ${GOLDEN} "${out}")
    message(STATUS "rewrote ${GOLDEN}")
  else()
    file(READ ${GOLDEN} expected)
    if(NOT out STREQUAL expected)
      file(WRITE ${GOLDEN}.actual "${out}")
      message(FATAL_ERROR "spdump ${ARGS}: output differs from ${GOLDEN} (actual output in ${GOLDEN}.actual)")
    endif()
  endif()
endif()
