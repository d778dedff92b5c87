# Runs one fuzz target for a few seconds on a fresh copy of its seed corpus; fails on any
# crash, sanitizer report, leak or time-out, naming the input that caused it.
#   cmake -DFUZZER=exe -DSEEDS=dir -DWORK=dir -DMAX_LEN=n [-DDICT=file] -P run_fuzzer.cmake
# LMX_FUZZ_SECONDS in the environment sets the time (default 4 seconds).
foreach(required FUZZER SEEDS WORK MAX_LEN)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "run_fuzzer.cmake needs -D${required}=...")
  endif()
endforeach()

set(seconds 4)
if(DEFINED ENV{LMX_FUZZ_SECONDS})
  set(seconds "$ENV{LMX_FUZZ_SECONDS}")
endif()

# libFuzzer adds what it finds to the corpus it is given: that must never be the tree's.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus")
file(GLOB seeds "${SEEDS}/*")
if(seeds)
  file(COPY ${seeds} DESTINATION "${WORK}/corpus")
endif()

set(dictionary)
if(DICT)
  set(dictionary "-dict=${DICT}")
endif()

execute_process(
  COMMAND "${FUZZER}" -max_total_time=${seconds} -rss_limit_mb=1024 -timeout=10 -max_len=${MAX_LEN}
          -error_exitcode=77 -timeout_exitcode=78 -print_final_stats=1 "-artifact_prefix=${WORK}/"
          ${dictionary}
          "${WORK}/corpus"
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(GLOB artifacts "${WORK}/crash-*" "${WORK}/leak-*" "${WORK}/timeout-*" "${WORK}/oom-*")
  message(FATAL_ERROR "${FUZZER} failed (${result}); input kept: ${artifacts}")
endif()
