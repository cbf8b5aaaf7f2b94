# skytrack: Doppler, rotator plans, records against the pass search, the command line, a fake daemon
# for the faults, a slow one and a whole pass, the station driven from outside; then the real daemons
# of Hamlib (rotctld -m 1, rigctld -m 1), also at 60 times real time beside a busy processor.
satellite_test(test_skytrack SOURCES test_skytrack.cpp LIBS skytrack_lib)
# The real daemons on ports found free, and a busy loop beside them: run alone, so that no other
# test takes their ports or their share of the processor.
satellite_test(test_skytrack_daemons SOURCES test_skytrack_daemons.cpp LIBS skytrack_lib PROPERTIES RUN_SERIAL TRUE)

satellite_program_test(NAME skytrack.help STATUS 0 STDOUT "^usage: skytrack CATALOGUE" COMMAND skytrack --help)
# No catalogue: one line and the usage on standard error, exit status 2.
satellite_program_test(NAME skytrack.bad_command_line STATUS 2
  STDERR "^skytrack: expected one catalogue \\(a file, or - for standard input\\)\nusage: skytrack CATALOGUE"
  COMMAND skytrack --satellite 25544)
# SIGINT ends a run that has no duration with status 0 (the real signal, through main).
find_program(TIMEOUT_PROGRAM timeout)
if(TIMEOUT_PROGRAM)
  add_test(NAME skytrack.sigint_exits_0
           COMMAND ${TIMEOUT_PROGRAM} --preserve-status -s INT 2 $<TARGET_FILE:skytrack>
                   ${PROJECT_SOURCE_DIR}/examples/catalogue/active-2023-11.txt --satellite 25544 --location 52,4
                   --start "2023-11-18 19:40:00" --format csv)
endif()
# The station's options, the parser skytrack and skyweb share.
satellite_test(test_station SOURCES test_station.cpp LIBS station_lib)
