# Standard magnitudes: the readers, the apparent magnitude, the brightest second of real passes.
satellite_test(test_magnitude SOURCES test_magnitude.cpp LIBS satellite_magnitude satellite_search satellite_catalogue)
