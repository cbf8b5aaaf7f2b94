satellite_test(test_dspace SOURCES test_dspace.cpp)
