# Runs a program and checks how it ends: its exit status is STATUS, its standard output matches the
# regular expression STDOUT and its standard error STDERR. A crash (a signal, not an exit status) or
# any other status fails, whatever the program printed first.
#
#   cmake -DSTATUS=N -DSTDOUT=REGEX -DSTDERR=REGEX -P expect_exit.cmake -- PROGRAM ARG...
#
# satellite_program_test (program_test.cmake) writes these command lines.
set(command)
set(after_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(after_separator TRUE)
  endif()
endforeach()
list(LENGTH command words)
if(words EQUAL 0)
  message(FATAL_ERROR "no program to run: give it after --")
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "\n--- standard output:\n${out}--- standard error:\n${err}---")
if(NOT "${status}" STREQUAL "${STATUS}")
  message(FATAL_ERROR "exit status \"${status}\", expected ${STATUS}${report}")
endif()
if(NOT "${out}" MATCHES "${STDOUT}")
  message(FATAL_ERROR "standard output does not match \"${STDOUT}\"${report}")
endif()
if(NOT "${err}" MATCHES "${STDERR}")
  message(FATAL_ERROR "standard error does not match \"${STDERR}\"${report}")
endif()
