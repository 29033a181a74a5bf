# One ctest test per GoogleTest suite of a test program, rather than one per case as gtest_discover_tests adds
# them: every test is a process of its own, and with the sanitizers a process costs some 20-30 ms to start and to
# end (the shadow memory, the leak check), which over some 950 cases was a quarter of the suite's time on a small
# machine. A suite still runs alone and is named in ctest's output; a failing case is named in the test's log.
# The suites are listed when ctest starts (`PROGRAM --gtest_list_tests`, again only once the program is rebuilt or
# the costs change), as gtest_discover_tests does in its PRE_TEST mode, so a new case or suite needs no new configure.
#
# Usage, in the directory that adds the tests:
#   vexlo_gtest_suites(TARGET [TIMEOUT seconds] [COST cost] [SUITE_COSTS suite seconds...])
# A suite's COST is its seconds in SUITE_COSTS where named there (the seconds it took on two cores under the
# sanitizers: only their order matters, see cmake/TestCosts.cmake), COST otherwise. A suite whose cases all
# skipped is reported skipped; one with some skipped cases passes, and its log names them.
set(VEXLO_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(vexlo_gtest_suites target)
  cmake_parse_arguments(arg "" "TIMEOUT;COST" "SUITE_COSTS" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  if(NOT arg_COST)
    set(arg_COST 0)
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"include([==[${VEXLO_GTEST_SUITES_SCRIPT}]==])
vexlo_gtest_suites_add([==[$<TARGET_FILE:${target}>]==] [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==]
                       [==[${CMAKE_CURRENT_BINARY_DIR}]==] ${arg_TIMEOUT} ${arg_COST} ${arg_SUITE_COSTS})
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Run by ctest: lists the program's suites into list_file when the program or the include file is newer than it,
# then adds them.
function(vexlo_gtest_suites_add program list_file directory timeout cost)
  if(NOT EXISTS "${program}")
    # Built later, or its build failed: one test that says so, rather than none.
    get_filename_component(name "${program}" NAME_WE)
    add_test([==[${name}_NOT_BUILT]==] "${program}")
    return()
  endif()
  # (CMAKE_CURRENT_LIST_FILE is the include file that calls this, rewritten when the costs or time-out change.)
  if(NOT EXISTS "${list_file}" OR "${program}" IS_NEWER_THAN "${list_file}"
     OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${list_file}")
    execute_process(COMMAND "${program}" --gtest_list_tests WORKING_DIRECTORY "${directory}" TIMEOUT 60
                    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${program} --gtest_list_tests failed (${status}):\n${listing}${errors}")
    endif()
    set(suite_costs ${ARGN})
    set(script "")
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line IN LISTS lines)
      # A suite's line is its name and a point at the start, with "  # TypeParam = ..." after it for typed
      # suites; the cases below it are indented. (gtest_main's banner line ends in no point.)
      if(NOT line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
        continue()
      endif()
      set(suite ${CMAKE_MATCH_1})
      set(suite_cost ${cost})
      list(FIND suite_costs ${suite} at)
      if(at GREATER_EQUAL 0)
        math(EXPR at "${at} + 1")
        list(GET suite_costs ${at} suite_cost)
      endif()
      string(APPEND script
        "add_test([==[${suite}]==] [==[${program}]==] [==[--gtest_filter=${suite}.*]==] --gtest_brief=1)\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${directory}]==] TIMEOUT ${timeout}"
        " COST ${suite_cost} SKIP_REGULAR_EXPRESSION [==[\\[  PASSED  \\] 0 tests]==])\n")
    endforeach()
    file(WRITE "${list_file}" "${script}")
  endif()
  include("${list_file}")
endfunction()
