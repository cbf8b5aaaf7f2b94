# The satellites' transmitters: the list reader (the sample, bad records, inputs that are no list,
# 200 MiB of records in bounded memory) and the frequencies and modes a station tunes to.
satellite_test(test_radio SOURCES test_radio.cpp LIBS satellite_radio)
# skypasses with a list of transmitters: its rows against a run without it, the list's faults.
satellite_test(test_skypasses_transmitters SOURCES test_skypasses_transmitters.cpp LIBS skypasses_lib)
# skytrack with a transmitter of the list: the choice, the records, a transponder's offset, the
# radio's mode once a pass and connection (an in-memory radio; Hamlib's daemon in
# test_skytrack_daemons.cpp).
satellite_test(test_skytrack_transmitters SOURCES test_skytrack_transmitters.cpp LIBS skytrack_lib)
# skyweb with a list of transmitters: /api/transmitters, and the station tuned to one with
# Hamlib's dummy radio (Debian's python3 runs it, as skyweb's other tests).
find_program(RADIO_SKYWEB_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(TARGET skyweb AND RADIO_SKYWEB_PYTHON)
  add_test(NAME skyweb.transmitters
           COMMAND ${RADIO_SKYWEB_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/skyweb/test_transmitters.py
                   $<TARGET_FILE:skyweb> ${PROJECT_SOURCE_DIR}/examples/catalogue
                   ${PROJECT_SOURCE_DIR}/examples/radio/transmitters.json)
  set_tests_properties(skyweb.transmitters PROPERTIES TIMEOUT 300)
endif()
if(TARGET skyweb)
  # A list that is no JSON array of transmitters: one line, exit status 2; the flag alone is a
  # mistake of the command line.
  satellite_program_test(NAME skyweb.transmitters_not_a_list STATUS 2
    STDERR "^skyweb: [^\n]*README.md: line 1: not a JSON array of transmitters: JSON: [^\n]*\n$"
    COMMAND skyweb ${PROJECT_SOURCE_DIR}/examples/catalogue/active-2023-11.txt --location 52,4
            --transmitters ${PROJECT_SOURCE_DIR}/README.md)
  satellite_program_test(NAME skyweb.all_transmitters_alone STATUS 2
    STDERR "^skyweb: --all-transmitters: needs --transmitters FILE\nusage: skyweb CATALOGUE"
    COMMAND skyweb ${PROJECT_SOURCE_DIR}/examples/catalogue/active-2023-11.txt --location 52,4 --all-transmitters)
endif()
