# Runs a test program as a caller whose home and TMPDIR are empty folders of their
# own, made inside the caller's TMPDIR (else /tmp, so the tests meet the file
# system they would meet anyway), who names no XDG folders (Qt then writes under
# HOME/.config) and no runtime folder, and fails when the program leaves anything
# in either: the test main gives every test run a home of its own, and every test,
# and every child it starts, keeps its files in folders that go with it.
#   cmake -DPROGRAM=<test program> [-DFILTER=<gtest filter>] -P callers_home_check.cmake
if(NOT DEFINED PROGRAM)
  message(FATAL_ERROR "callers_home_check: PROGRAM is not given")
endif()
if(NOT DEFINED FILTER)
  set(FILTER "*")
endif()
get_filename_component(name "${PROGRAM}" NAME)

if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  set(callers_tmp "$ENV{TMPDIR}")
else()
  set(callers_tmp "/tmp")
endif()
string(RANDOM LENGTH 8 tag)
set(HOME_DIR "${callers_tmp}/kvtest-check-${name}-${tag}-home")
set(TMP_DIR "${callers_tmp}/kvtest-check-${name}-${tag}-tmp")
foreach(dir "${HOME_DIR}" "${TMP_DIR}")
  if(EXISTS "${dir}")
    message(FATAL_ERROR "callers_home_check: ${dir} is there already")
  endif()
  file(MAKE_DIRECTORY "${dir}")
  file(CHMOD "${dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()

set(ENV{HOME} "${HOME_DIR}")
set(ENV{TMPDIR} "${TMP_DIR}")
foreach(var XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_RUNTIME_DIR KVTEST_TEMP_FOLDER DISPLAY)
  unset(ENV{${var}})
endforeach()
set(ENV{QT_QPA_PLATFORM} offscreen)

execute_process(COMMAND "${PROGRAM}" "--gtest_filter=${FILTER}" RESULT_VARIABLE status
                OUTPUT_VARIABLE output ERROR_VARIABLE output)

# What is left, then removed: a test may have closed a folder it left behind.
file(GLOB_RECURSE left_home LIST_DIRECTORIES true "${HOME_DIR}/*")
file(GLOB_RECURSE left_tmp LIST_DIRECTORIES true "${TMP_DIR}/*")
execute_process(COMMAND chmod -R u+rwx "${HOME_DIR}" "${TMP_DIR}" OUTPUT_QUIET ERROR_QUIET)
file(REMOVE_RECURSE "${HOME_DIR}" "${TMP_DIR}")

if(NOT status EQUAL 0)
  message(FATAL_ERROR "${name} --gtest_filter=${FILTER} failed (${status}):\n${output}")
endif()
# A filter that matched nothing would pass without having tried anything.
if(NOT output MATCHES "PASSED  \\] [1-9]")
  message(FATAL_ERROR "no test ran for --gtest_filter=${FILTER}:\n${output}")
endif()
set(failed "")
foreach(where home tmp)
  if(left_${where})
    list(JOIN left_${where} "\n  " shown)
    if(where STREQUAL "home")
      string(APPEND failed "${name} wrote into the caller's home:\n  ${shown}\n")
    else()
      string(APPEND failed "${name} left in TMPDIR (${TMP_DIR}):\n  ${shown}\n")
    endif()
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
message(STATUS "${name}: nothing left in the caller's home or TMPDIR")
