# Reliability: both programs run as built, end to end, each case in a scratch directory of its own;
# and the regression cases of the faults that the end-to-end table and the fuzz targets found.
if(TARGET nowtrack AND TARGET epochtrack)
  satellite_test(test_e2e SOURCES e2e/test_e2e.cpp)
  target_compile_definitions(test_e2e PRIVATE
    NOWTRACK_BINARY="$<TARGET_FILE:nowtrack>"
    EPOCHTRACK_BINARY="$<TARGET_FILE:epochtrack>")
  add_dependencies(test_e2e nowtrack epochtrack)

  satellite_test(test_e2e_kill SOURCES e2e/test_e2e_kill.cpp)
  target_compile_definitions(test_e2e_kill PRIVATE
    NOWTRACK_BINARY="$<TARGET_FILE:nowtrack>"
    EPOCHTRACK_BINARY="$<TARGET_FILE:epochtrack>")
  add_dependencies(test_e2e_kill nowtrack epochtrack)

  satellite_test(test_reliability SOURCES test_reliability.cpp LIBS nowtrack_lib epochtrack_lib)
endif()

# skypasses against hostile catalogues, options and devices, run as built.
if(TARGET skypasses)
  satellite_test(test_e2e_skypasses SOURCES e2e/test_e2e_skypasses.cpp)
  target_compile_definitions(test_e2e_skypasses PRIVATE SKYPASSES_BINARY="$<TARGET_FILE:skypasses>")
  add_dependencies(test_e2e_skypasses skypasses)
endif()
