# The Moon and the Sun as apparent places, nutation, Terrestrial Time and the Earth-fixed turn.
satellite_test(test_ephemeris SOURCES test_ephemeris.cpp)
