# nowtrack: readers, formatting and buffered output; the whole program in-process and as a binary.
satellite_test(test_nowtrack_io SOURCES test_nowtrack_io.cpp LIBS nowtrack_lib)
satellite_test(test_nowtrack_run SOURCES test_nowtrack_run.cpp LIBS nowtrack_lib)
target_compile_definitions(test_nowtrack_run PRIVATE NOWTRACK_BINARY="$<TARGET_FILE:nowtrack>")
add_dependencies(test_nowtrack_run nowtrack)
