# satconvert: the TLE and OMM writers, round trips, the program.
satellite_test(test_satconvert SOURCES test_satconvert.cpp LIBS satconvert_lib satellite_catalogue)
