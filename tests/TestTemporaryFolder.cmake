# Empties (MAKE=ON: and creates) the folder DIR; run by CTest before and after the tests.
file(REMOVE_RECURSE "${DIR}")
if(MAKE)
  file(MAKE_DIRECTORY "${DIR}")
endif()
