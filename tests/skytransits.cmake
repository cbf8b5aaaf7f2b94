# skytransits: its command line, catalogue errors, output formats and picture, and the program as a
# user runs it.
satellite_test(test_skytransits SOURCES test_skytransits.cpp LIBS skytransits_lib)
set(skytransits_catalogue ${PROJECT_SOURCE_DIR}/examples/catalogue/active-2023-11.txt)
satellite_program_test(NAME skytransits.bad_days STATUS 2 STDERR "^skytransits: --days: 31 is out of range \\(0 to 30\\)\nusage: skytransits"
                       COMMAND skytransits ${skytransits_catalogue} --location 48.85,2.35 --days 31)
satellite_program_test(NAME skytransits.space_station STATUS 0
                       STDOUT "25544,ISS \\(ZARYA\\),sun,2023-11-30 13:16:2[01]\\.[0-9][0-9],"
                       STDERR "^skytransits: 1 element sets read, 0 skipped, 2 events found\n$"
                       COMMAND skytransits ${skytransits_catalogue} --location 48.8566,2.3522,35 --start "2023-11-10 00:00:00"
                               --days 30 --satellite 25544 --radius 100 --body sun --format csv)
