# The Sun, its elevation for an observer and the Earth's shadow.
satellite_test(test_sun SOURCES test_sun.cpp)
