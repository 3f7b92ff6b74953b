# A GoogleTest program as CTest tests:
#
#   gw_add_gtests(<target> LABELS <labels> [SHARDS <n>])
#
# In the ordinary build, one CTest test per GoogleTest test (found after
# the build), so a failure names its test and tests that wait run side by
# side.  In the sanitizer build a process costs a third of a second before
# its first test, more than most tests take: there the program runs as <n>
# shards (default 1), each one process and one CTest test.
function(gw_add_gtests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SHARDS" "LABELS")
  if(NOT GW_SANITIZE)
    gtest_discover_tests(${target} NO_PRETTY_VALUES
                         PROPERTIES LABELS "${arg_LABELS}"
                         DISCOVERY_TIMEOUT 60)
    return()
  endif()
  if(NOT arg_SHARDS)
    set(arg_SHARDS 1)
  endif()
  math(EXPR last "${arg_SHARDS} - 1")
  # A race the thread sanitizer finds fails its test.
  set(sanitizer_env)
  if(GW_SANITIZE STREQUAL "thread")
    set(sanitizer_env "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp")
  endif()
  foreach(shard RANGE ${last})
    add_test(NAME ${target}_shard${shard} COMMAND ${target})
    set_tests_properties(${target}_shard${shard} PROPERTIES
        LABELS "${arg_LABELS}" TIMEOUT 600
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${arg_SHARDS};GTEST_SHARD_INDEX=${shard};${sanitizer_env}")
  endforeach()
endfunction()
