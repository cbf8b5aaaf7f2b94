# The epoch tracker: readers, epoch parser, calendar and line format; the propagation kit; whole
# runs in a scratch directory.
satellite_test(test_epochtrack SOURCES test_epochtrack.cpp LIBS epochtrack_lib)
satellite_test(test_epochtrack_kit_site SOURCES test_epochtrack_kit_site.cpp LIBS epochtrack_lib)
