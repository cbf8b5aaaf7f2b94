# Look-angle file tools: the shared reader, lookdiff and lookpasses.
set(lookfiles_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/lookfiles)

satellite_test(test_lookfile SOURCES test_lookfile.cpp LIBS tools_common)
satellite_test(test_tools_common SOURCES test_tools_common.cpp test_skyplot.cpp LIBS tools_common)
satellite_test(test_timezone SOURCES test_timezone.cpp LIBS tools_common)
satellite_test(test_shared_options SOURCES test_shared_options.cpp LIBS tools_common)
satellite_test(test_catalogue_input SOURCES test_catalogue_input.cpp LIBS tools_common)
satellite_test(test_lookdiff SOURCES test_lookdiff.cpp LIBS lookdiff_core)
satellite_test(test_lookpasses SOURCES test_lookpasses.cpp LIBS lookpasses_core)
target_compile_definitions(test_lookdiff PRIVATE SATELLITE_PROJECT_VERSION="${PROJECT_VERSION}")
target_compile_definitions(test_lookpasses PRIVATE SATELLITE_PROJECT_VERSION="${PROJECT_VERSION}")

# The programs themselves: exit status and output as a user sees them.
satellite_program_test(NAME lookdiff.help STATUS 0 STDOUT "^usage: lookdiff A B " COMMAND lookdiff --help)
string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
foreach(program lookdiff lookpasses)
  satellite_program_test(NAME ${program}.version STATUS 0 STDOUT "^${program} ${version_pattern}\n$"
                         COMMAND ${program} --version)
endforeach()
# A difference over the tolerance: the report as usual, then exit status 1.
satellite_program_test(NAME lookdiff.tolerance_exceeded STATUS 1
  STDOUT "\nAzimuth, largest diff: +0\\.030000 deg at 2024-03-01 00:00:05\n.*\nTolerance 0\\.040000 deg: +exceeded\n$"
  COMMAND lookdiff ${lookfiles_fixtures}/diff_a.txt ${lookfiles_fixtures}/diff_b.txt --tolerance 0.04)
satellite_program_test(NAME lookpasses.fixture STATUS 0 STDOUT "\nPasses: 5\n$"
                       COMMAND lookpasses ${lookfiles_fixtures}/passes.txt)

# The sky plot read back by an independent XML parser.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME lookpasses.svg_well_formed
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/lookfiles_check_svg.py $<TARGET_FILE:lookpasses>
                   ${lookfiles_fixtures}/passes.txt ${CMAKE_CURRENT_BINARY_DIR}/lookpasses_svg_check)
  # Fifty passes, half of them rising in a cluster across north: a legend taller than the chart.
  add_test(NAME lookpasses.svg_fifty_passes
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/lookfiles_check_svg.py $<TARGET_FILE:lookpasses>
                   ${lookfiles_fixtures}/passes50.txt ${CMAKE_CURRENT_BINARY_DIR}/lookpasses_svg_check50)
endif()

# Real tracker output: nowtrack on the bundled example, then its passes against the model's.
satellite_test(test_lookpasses_nowtrack SOURCES test_lookpasses_nowtrack.cpp
               LIBS lookpasses_core nowtrack_lib)
