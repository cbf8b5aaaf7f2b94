# nowtrack: readers, formatting and buffered output; the whole program in-process and as a binary.
satellite_test(test_nowtrack_io SOURCES test_nowtrack_io.cpp LIBS nowtrack_lib)
