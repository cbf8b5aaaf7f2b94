# Makes a program's man page from its reference page in docs/, run as
#   cmake -DPANDOC=... -DPAGE=docs/NAME.md -DPROGRAM=NAME -DVERSION=X.Y.Z -DOUTPUT=NAME.1 -P man_page.cmake
# The page's title line "# NAME: what it does" becomes the NAME section ("NAME - what it does", the
# whatis entry), the text before its first section the DESCRIPTION, and its sections (##) the man
# page's sections; pandoc writes the roff.
foreach(variable PANDOC PAGE PROGRAM VERSION OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "man_page.cmake: ${variable} is not set")
  endif()
endforeach()

file(READ "${PAGE}" text)
string(FIND "${text}" "\n" end_of_title)
string(SUBSTRING "${text}" 0 ${end_of_title} title)
math(EXPR body_start "${end_of_title} + 1")
string(SUBSTRING "${text}" ${body_start} -1 body)
string(REGEX REPLACE "^# ${PROGRAM}: " "" summary "${title}")
if(summary STREQUAL title)
  message(FATAL_ERROR "${PAGE}: the first line is not \"# ${PROGRAM}: ...\"")
endif()

# One level up for every heading: the page's sections are the man page's.
get_filename_component(work "${OUTPUT}" DIRECTORY)
set(source "${work}/${PROGRAM}.man.md")
file(WRITE "${source}" "## NAME\n\n${PROGRAM} - ${summary}\n\n## DESCRIPTION\n${body}")
string(TOUPPER "${PROGRAM}" upper)
execute_process(
  COMMAND "${PANDOC}" --standalone --from gfm --to man --shift-heading-level-by=-1
          --metadata "title=${upper}" --metadata section=1 --metadata "header=satellite_tracking"
          --metadata "footer=satellite_tracking ${VERSION}" --output "${OUTPUT}" "${source}"
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pandoc ${PAGE}: ${errors}")
endif()
