# The examples of README.md and of every docs/*.md (marked <!-- example: NAME -->) run on the built
# programs, their output compared with the output the page shows: readme.examples for the programs,
# readme.python for the Python package (skipped when it is not built).
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "No Python interpreter: the examples of README.md and docs/ are not checked")
  return()
endif()

# The library's example user (tests/consumer), built in this tree, as `example`.
add_executable(readme_library_example consumer/example.cpp)
target_link_libraries(readme_library_example PRIVATE satellite)

set(readme_programs --program example=$<TARGET_FILE:readme_library_example>)
foreach(program nowtrack epochtrack satverify lookdiff lookpasses skypasses skytransits skytrack skyweb satconvert)
  if(TARGET ${program})
    list(APPEND readme_programs --program ${program}=$<TARGET_FILE:${program}>)
  endif()
endforeach()
set(readme_check Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/readme_examples.py ${PROJECT_SOURCE_DIR})

add_test(NAME readme.examples COMMAND ${readme_check} --kind programs ${readme_programs})
set(readme_python_args)
if(TARGET _satellite)
  set(readme_python_args --python ${SATELLITE_PYTHON_EXECUTABLE} --pythonpath $<TARGET_FILE_DIR:_satellite>/..)
endif()
add_test(NAME readme.python COMMAND ${readme_check} --kind python ${readme_python_args})
set_tests_properties(readme.examples readme.python PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
