satellite_test(test_gravity SOURCES test_gravity.cpp)
satellite_test(test_conversions SOURCES test_conversions.cpp)
