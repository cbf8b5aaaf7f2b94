# Look-angle file tools: the shared reader, lookdiff and lookpasses.
set(lookfiles_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/lookfiles)

satellite_test(test_lookfile SOURCES test_lookfile.cpp LIBS lookfiles)
