# The epoch tracker: readers, epoch parser, calendar and line format; the propagation kit; whole
# runs in a scratch directory.
satellite_test(test_epochtrack SOURCES test_epochtrack.cpp LIBS epochtrack_lib)
satellite_test(test_epochtrack_kit_site SOURCES test_epochtrack_kit_site.cpp LIBS epochtrack_lib)
satellite_test(test_epochtrack_kit SOURCES test_epochtrack_kit.cpp LIBS epochtrack_lib)
satellite_test(test_epochtrack_run SOURCES test_epochtrack_run.cpp LIBS epochtrack_lib)

# The program itself in a directory without input files: three messages in order on standard
# error, nothing on standard output, exit status 1.
set(epochtrack_empty_dir ${CMAKE_CURRENT_BINARY_DIR}/epochtrack_no_inputs)
file(MAKE_DIRECTORY ${epochtrack_empty_dir})
satellite_program_test(NAME epochtrack.no_inputs STATUS 1 WORKING_DIRECTORY ${epochtrack_empty_dir}
  STDERR "^Error: Unable to open file tle\\.txt\nError: Unable to open file location\\.txt\nFailed to read latitude and longitude\\.\n$"
  COMMAND epochtrack)
