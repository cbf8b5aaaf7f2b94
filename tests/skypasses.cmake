# skypasses: the pass search against the every-second scan, the catalogue reader, the program.
satellite_test(test_skypasses_search SOURCES test_skypasses_search.cpp LIBS skypasses_lib satellite_catalogue satellite_search)
satellite_test(test_skypasses_program SOURCES test_skypasses_program.cpp LIBS skypasses_lib satellite_catalogue satellite_search)
satellite_test(test_catalogue_windows SOURCES test_catalogue_windows.cpp LIBS satellite_catalogue satellite_search tools_common)
# The bounds of the pass search against every-second evaluation.
satellite_test(test_search_bounds SOURCES test_search_bounds.cpp LIBS satellite_catalogue satellite_search)
# The horizon by azimuth and the refraction.
satellite_test(test_horizon SOURCES test_horizon.cpp LIBS satellite_search)
# The search over a horizon and through refraction against an every-second scan.
satellite_test(test_horizon_search SOURCES test_horizon_search.cpp LIBS satellite_catalogue satellite_search tools_common)
# The pass search library's conversions, helpers and catalogue search into an output iterator.
satellite_test(test_search_library SOURCES test_search_library.cpp LIBS satellite_catalogue satellite_search)
# The search over a network of stations against the search over each station alone.
satellite_test(test_network_search SOURCES test_network_search.cpp LIBS satellite_catalogue satellite_search tools_common)
satellite_test(test_skypasses_stations SOURCES test_skypasses_stations.cpp LIBS skypasses_lib)
