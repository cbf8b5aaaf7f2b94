# The satellites' transmitters: the list reader (the sample, bad records, inputs that are no list,
# 200 MiB of records in bounded memory) and the frequencies and modes a station tunes to.
satellite_test(test_radio SOURCES test_radio.cpp LIBS satellite_radio)
# skypasses with a list of transmitters: its rows against a run without it, the list's faults.
satellite_test(test_skypasses_transmitters SOURCES test_skypasses_transmitters.cpp LIBS skypasses_lib)
