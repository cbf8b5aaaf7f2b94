# skyweb: the interface against skypasses and skytrack, load and faults on the loopback, the station
# with Hamlib's dummy daemons, and the page
# in headless Chromium (Debian's chromium, chromium-driver and python3-selenium). Debian's python3
# runs them, where Selenium is installed; the screenshots land in skyweb-artefacts of the build.
find_program(SKYWEB_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(TARGET skyweb AND SKYWEB_PYTHON)
  set(skyweb_tests ${CMAKE_CURRENT_SOURCE_DIR}/skyweb)
  set(skyweb_catalogue ${PROJECT_SOURCE_DIR}/examples/catalogue)
  satellite_program_test(NAME skyweb.help STATUS 0 STDOUT "^usage: skyweb CATALOGUE" COMMAND skyweb --help)
  satellite_program_test(NAME skyweb.bad_command_line STATUS 2
    STDERR "^skyweb: --listen: expected HOST:PORT\nusage: skyweb CATALOGUE"
    COMMAND skyweb ${skyweb_catalogue}/active-2023-11.txt --listen nowhere)
  # A file that cannot be used is one line and status 2, without the usage (the command line was
  # right): NAME|the line after "skyweb: "|the arguments after the catalogue (commas for spaces).
  set(skyweb_empty ${CMAKE_CURRENT_BINARY_DIR}/skyweb-empty.txt)
  file(WRITE ${skyweb_empty} "")
  set(skyweb_good ${skyweb_catalogue}/active-2023-11.txt)
  foreach(case
      "garbage_catalogue|[^\n]*README.md holds no readable element set|${PROJECT_SOURCE_DIR}/README.md"
      "empty_catalogue|[^\n]*skyweb-empty.txt holds no readable element set|${skyweb_empty}"
      "missing_catalogue|cannot read [^\n]*no-such-catalogue.txt: No such file or directory|no-such-catalogue.txt"
      "missing_magnitudes|cannot open no-such.mag|${skyweb_good},--magnitudes,no-such.mag"
      "missing_control_token|--control-token: cannot read no-such-token: [^\n]*|${skyweb_good},--rotctld,127.0.0.1:9,--control-token,no-such-token")
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 line)
    list(GET fields 2 arguments)
    string(REPLACE "," ";" arguments "${arguments}")
    satellite_program_test(NAME skyweb.${name} STATUS 2 STDERR "^skyweb: ${line}\n$"
      COMMAND skyweb ${arguments} --location 52,4)
  endforeach()
  add_test(NAME skyweb.api COMMAND ${SKYWEB_PYTHON} ${skyweb_tests}/test_api.py $<TARGET_FILE:skyweb>
                                   $<TARGET_FILE:skypasses> $<TARGET_FILE:skytrack> ${skyweb_catalogue})
  add_test(NAME skyweb.faults COMMAND ${SKYWEB_PYTHON} ${skyweb_tests}/test_faults.py $<TARGET_FILE:skyweb>
                                      ${skyweb_catalogue})
  # Under the sanitizers a second's sky of the whole catalogue takes about a second of processor
  # time: the stream then keeps flowing to every client, but not an event every second.
  if(SATELLITE_SANITIZE)
    set_tests_properties(skyweb.faults PROPERTIES ENVIRONMENT SKYWEB_INSTRUMENTED_BUILD=1)
  endif()
  add_test(NAME skyweb.browser COMMAND ${SKYWEB_PYTHON} ${skyweb_tests}/test_browser.py $<TARGET_FILE:skyweb>
                                       ${skyweb_catalogue} ${PROJECT_BINARY_DIR}/skyweb-artefacts)
  # The station against Hamlib's dummy daemons (libhamlib-utils, as skytrack's tests).
  add_test(NAME skyweb.station COMMAND ${SKYWEB_PYTHON} ${skyweb_tests}/test_station.py $<TARGET_FILE:skyweb>
                                       ${skyweb_catalogue})
  # One hostile client on the network, or a hostile page: memory before the token, ranges, slow
  # clients, the Host check, refusals that close (the hardening), and the slow clients' figure.
  add_test(NAME skyweb.hardening COMMAND ${SKYWEB_PYTHON} ${skyweb_tests}/test_hardening.py $<TARGET_FILE:skyweb>
                                         ${skyweb_catalogue})
  if(SATELLITE_SANITIZE)
    set_tests_properties(skyweb.hardening PROPERTIES ENVIRONMENT SKYWEB_INSTRUMENTED_BUILD=1)
  endif()
  # The files and the token: FIFOs and devices refused or reported, SIGTERM whatever a file does,
  # token files open to others refused, HTTPS (a certificate made by Debian's openssl).
  add_test(NAME skyweb.files COMMAND ${SKYWEB_PYTHON} ${skyweb_tests}/test_files.py $<TARGET_FILE:skyweb>
                                     ${skyweb_catalogue})
  set_tests_properties(skyweb.api skyweb.faults skyweb.browser skyweb.station skyweb.hardening skyweb.files
                       PROPERTIES TIMEOUT 300)
  # Each starts its own servers on ports of their own; the load test wants the cores to itself.
  set_tests_properties(skyweb.faults skyweb.browser skyweb.hardening PROPERTIES RUN_SERIAL TRUE)
endif()
if(TARGET skyweb_lib)
  satellite_test(test_skyweb SOURCES test_skyweb.cpp LIBS skyweb_lib)
endif()
if(TARGET skyweb_lib AND TARGET skytransits_lib)
  satellite_test(test_skyweb_transits SOURCES test_skyweb_transits.cpp LIBS skyweb_lib skytransits_lib)
endif()
