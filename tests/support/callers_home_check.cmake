# Runs a test program as a caller whose home is an empty folder and who names no
# XDG folders (Qt then writes under HOME/.config), and fails when the program
# leaves anything there: the test main must give every test run a home of its own.
#   cmake -DPROGRAM=<test program> -DFILTER=<gtest filter> -DHOME_DIR=<folder> -P callers_home_check.cmake
foreach(var PROGRAM FILTER HOME_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "callers_home_check: ${var} is not given")
  endif()
endforeach()

file(REMOVE_RECURSE "${HOME_DIR}")
file(MAKE_DIRECTORY "${HOME_DIR}")
set(ENV{HOME} "${HOME_DIR}")
foreach(var XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME DISPLAY)
  unset(ENV{${var}})
endforeach()
set(ENV{QT_QPA_PLATFORM} offscreen)

execute_process(COMMAND "${PROGRAM}" "--gtest_filter=${FILTER}" RESULT_VARIABLE status
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB_RECURSE left LIST_DIRECTORIES true "${HOME_DIR}/*")
file(REMOVE_RECURSE "${HOME_DIR}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_filter=${FILTER} failed (${status}):\n${output}")
endif()
# A filter that matched nothing would pass without having tried anything.
if(NOT output MATCHES "PASSED  \\] [1-9]")
  message(FATAL_ERROR "no test ran for --gtest_filter=${FILTER}:\n${output}")
endif()
if(left)
  list(JOIN left "\n  " shown)
  message(FATAL_ERROR "${PROGRAM} --gtest_filter=${FILTER} wrote into the caller's home:\n  ${shown}")
endif()
message(STATUS "nothing written into the caller's home (${HOME_DIR})")
