# The transit search against an independent fine scan, and its geometry against hand-derived cases.
satellite_test(test_transits SOURCES test_transits.cpp LIBS satellite_catalogue satellite_search)
