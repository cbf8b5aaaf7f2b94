# The satellites' transmitters: the list reader (the sample, bad records, inputs that are no list,
# 200 MiB of records in bounded memory) and the frequencies and modes a station tunes to.
satellite_test(test_radio SOURCES test_radio.cpp LIBS satellite_radio)
# skypasses with a list of transmitters: its rows against a run without it, the list's faults.
satellite_test(test_skypasses_transmitters SOURCES test_skypasses_transmitters.cpp LIBS skypasses_lib)
# skytrack with a transmitter of the list: the choice, the records, a transponder's offset, the
# radio's mode once a pass and connection (an in-memory radio; Hamlib's daemon in
# test_skytrack_daemons.cpp).
satellite_test(test_skytrack_transmitters SOURCES test_skytrack_transmitters.cpp LIBS skytrack_lib)
