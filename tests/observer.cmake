# The WGS-84 observer and topocentric look angles.
satellite_test(test_observer SOURCES test_observer.cpp)
