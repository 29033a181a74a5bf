# The order in which ctest starts the long tests. A clean tree has no timings of earlier runs (ctest keeps them in
# Testing/Temporary/CTestCostData.txt once it has run), and without them the tests start in the order they were
# added, so that a long test added last ends the run alone while the other core is idle. Given a cost, the longest
# start first and the short ones fill the cores around them. The costs are the seconds each took on two cores
# (only their order matters); a name that is no test of this directory in this build is passed over.
# Usage, in the directory that adds the tests: vexlo_test_costs(NAME SECONDS [NAME SECONDS]...)
function(vexlo_test_costs)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name cost)
    if(TEST ${name})
      set_tests_properties(${name} PROPERTIES COST ${cost})
    endif()
  endwhile()
endfunction()
