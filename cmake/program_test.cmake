# satellite_program_test(NAME name STATUS n [STDOUT regex] [STDERR regex] [WORKING_DIRECTORY dir]
#                        COMMAND program arg...)
# A test of a program as a user runs it: it passes when the program exits with status n and its
# standard output and standard error match the regular expressions (CMake's; a stream without one
# must stay empty). A crash fails it, whatever the program printed before. `program` is a target
# of the build or a path.
function(satellite_program_test)
  cmake_parse_arguments(T "" "NAME;STATUS;STDOUT;STDERR;WORKING_DIRECTORY" "COMMAND" ${ARGN})
  foreach(stream STDOUT STDERR)
    if(NOT DEFINED T_${stream})
      set(T_${stream} "^$")
    endif()
  endforeach()
  list(POP_FRONT T_COMMAND program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${T_NAME} WORKING_DIRECTORY ${T_WORKING_DIRECTORY}
           COMMAND ${CMAKE_COMMAND} -DSTATUS=${T_STATUS} "-DSTDOUT=${T_STDOUT}" "-DSTDERR=${T_STDERR}"
                   -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/expect_exit.cmake -- ${program} ${T_COMMAND})
endfunction()
