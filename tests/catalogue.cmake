# The catalogue reader: Alpha-5, format detection, OMM epochs, every encoding, OMM against TLE.
satellite_test(test_catalogue SOURCES test_catalogue.cpp LIBS satellite_catalogue)
