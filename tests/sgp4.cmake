# Element-set parsing, SGP4/SDP4 initialisation and propagation, and the verification program.
satellite_test(test_helpers SOURCES test_helpers.cpp)
satellite_test(test_sgp4 SOURCES test_sgp4.cpp)
if(TARGET satverify_core)
  satellite_test(test_satverify SOURCES test_satverify.cpp LIBS satverify_core)
endif()
