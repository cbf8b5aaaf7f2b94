# skytrack: Doppler, rotator plans, records against the pass search, the command line, a fake daemon
# for the faults and a whole pass; then the real daemons of Hamlib (rotctld -m 1, rigctld -m 1).
satellite_test(test_skytrack SOURCES test_skytrack.cpp LIBS skytrack_lib)
satellite_test(test_skytrack_daemons SOURCES test_skytrack_daemons.cpp LIBS skytrack_lib)

add_test(NAME skytrack.help COMMAND skytrack --help)
set_tests_properties(skytrack.help PROPERTIES PASS_REGULAR_EXPRESSION "^usage: skytrack CATALOGUE")
add_test(NAME skytrack.bad_command_line COMMAND skytrack --satellite 25544)
set_tests_properties(skytrack.bad_command_line PROPERTIES WILL_FAIL TRUE)
# SIGINT ends a run that has no duration with status 0 (the real signal, through main).
find_program(TIMEOUT_PROGRAM timeout)
if(TIMEOUT_PROGRAM)
  add_test(NAME skytrack.sigint_exits_0
           COMMAND ${TIMEOUT_PROGRAM} --preserve-status -s INT 2 $<TARGET_FILE:skytrack>
                   ${PROJECT_SOURCE_DIR}/examples/catalogue/active-2023-11.txt --satellite 25544 --location 52,4
                   --start "2023-11-18 19:40:00" --format csv)
endif()
