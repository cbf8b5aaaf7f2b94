#!/usr/bin/env bash
# The install tree, the example user of the library (tests/consumer) and the Debian package, as a
# user meets them. Everything is written under the given work folder of the build tree; nothing is
# installed on the system. Exit status 77 when a needed tool is missing (CTest counts it skipped).
#
#   install_check.sh install BUILD PREFIX PROGRAM...   install BUILD under PREFIX, check the layout
#   install_check.sh cmake PREFIX WORK SOURCE          build the examples with find_package, run them
#                                                      (and check docs/library.md shows its
#                                                      CMakeLists.txt); the search example against
#                                                      PREFIX's skypasses
#   install_check.sh pkg-config PREFIX WORK SOURCE     move PREFIX, build the examples with pkg-config
#   install_check.sh deb BUILD WORK SOURCE VERSION     pack the .deb, list, extract and run it
#
# CXX is the compiler for the example, EXTRA_FLAGS extra compile and link flags (the sanitizer
# flags of a sanitizer build, whose static library needs their run-time libraries).
# PYTHON_PACKAGE_DIR, where the build has the Python package: its folder under the prefix
# (lib/python3/dist-packages), checked in the install tree and the .deb and imported from both with
# PYTHON (default /usr/bin/python3). MAN_PAGES, where the build made the man pages: check them.
set -euo pipefail

mode=$1
shift
cxx=${CXX:-c++}
extra=${EXTRA_FLAGS:-}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

python_package=${PYTHON_PACKAGE_DIR:-}
python=${PYTHON:-/usr/bin/python3}

# Checks the Python package under a prefix (argument 1) and imports it from outside the source
# tree with only that prefix's package folder on the path; argument 2 is the expected version.
check_python_package() {
  [[ -n $python_package ]] || return 0
  local dir=$1/$python_package/satellite
  for file in __init__.py __init__.pyi py.typed dask.py; do
    [[ -f $dir/$file ]] || fail "$python_package/satellite/$file not installed"
  done
  compgen -G "$dir/_satellite*.so" >/dev/null || fail "$python_package/satellite/_satellite*.so not installed"
  local found
  found=$(cd / && PYTHONPATH=$1/$python_package "$python" -c \
    'import satellite; print(satellite.__version__, satellite.__file__)') || fail "cannot import satellite from $1"
  [[ $found == "$2 $dir/__init__.py" ]] || fail "imported satellite: $found, expected version $2 from $dir"
  echo "python: $found"
}

# The man page of every program under a prefix (argument 1): there, compressed, rendered by man
# with its NAME and DESCRIPTION, with the whatis entry "PROGRAM - ..." (groff's warnings are
# lintian's: check_lintian).
check_man_pages() {
  need_tool man man-db
  need_tool lexgrog man-db
  local program page rendered whatis
  for program in nowtrack epochtrack satverify lookdiff lookpasses skypasses skytransits skytrack skyweb satconvert; do
    page=$1/share/man/man1/$program.1.gz
    [[ -f $page ]] || fail "share/man/man1/$program.1.gz not installed"
    rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null) || fail "man cannot render $page"
    [[ $rendered == *NAME*"$program - "*DESCRIPTION* ]] || fail "$page renders no NAME and DESCRIPTION"
    whatis=$(lexgrog "$page") || fail "lexgrog finds no whatis entry in $page"
    [[ $whatis == *"\"$program - "* ]] || fail "the whatis entry of $page: $whatis"
  done
  echo "man pages: rendered"
}

# skyweb's service in the package (argument 1; argument 2 the work folder, 3 the source tree):
# the unit and its settings file (a conffile), a maintainer script that makes the user and neither
# enables nor starts the service, the unit as systemd-analyze verifies it (where systemd is), and
# the unit's command line run with the settings file's variables: skyweb serves, and stops with
# status 0 at SIGTERM; a missing setting ends it with status 2 (which the unit does not restart).
check_service() {
  local deb=$1 work=$2 source=$3 root=$2/root control=$2/control
  local unit=$root/usr/lib/systemd/system/skyweb.service settings=$root/etc/default/skyweb
  [[ -f $unit ]] || fail "usr/lib/systemd/system/skyweb.service not in the package"
  [[ -f $settings ]] || fail "etc/default/skyweb not in the package"
  dpkg-deb -e "$deb" "$control"
  grep -qx /etc/default/skyweb "$control/conffiles" || fail "/etc/default/skyweb is not a conffile"
  grep -q "adduser --system" "$control/postinst" || fail "postinst makes no system user"
  ! grep -v "^ *#" "$control/postinst" | grep -qE "systemctl|deb-systemd|invoke-rc\.d|service " ||
    fail "postinst enables or starts the service"
  for key in "User=skyweb" "EnvironmentFile=/etc/default/skyweb" "Restart=on-failure" "RestartPreventExitStatus=2" \
    "StandardError=journal" "WantedBy=multi-user.target"; do
    grep -qx "$key" "$unit" || fail "the unit lacks $key"
  done
  for variable in SKYWEB_CATALOGUE SKYWEB_LOCATION SKYWEB_LISTEN SKYWEB_TOKEN_FILE SKYWEB_OPTIONS; do
    grep -q "^$variable=" "$settings" || fail "/etc/default/skyweb does not set $variable"
  done
  if command -v systemd-analyze >/dev/null 2>&1; then
    local verified
    verified=$(systemd-analyze verify --man=no "$unit" 2>&1) || fail "systemd-analyze verify: $verified"
    [[ -z $verified ]] || fail "systemd-analyze verify: $verified"
    echo "unit: verified by systemd-analyze"
  else
    echo "unit: systemd-analyze not found, not verified"
  fi
  # The command line the unit runs ($$ is systemd's dollar), with the installed skyweb.
  local script
  script=$(sed -n "s/^ExecStart=\/bin\/sh -c '\(.*\)'\$/\1/p" "$unit")
  [[ -n $script ]] || fail "the unit's ExecStart is not a /bin/sh -c command: $(grep ^ExecStart= "$unit")"
  script=${script//\$\$/\$}
  script=${script//\/usr\/bin\/skyweb/$root/usr/bin/skyweb}
  local log=$work/service.log status=0 pid url=
  (
    set -a
    # shellcheck disable=SC1090  # the package's settings file, then the settings of this run
    . "$settings"
    SKYWEB_CATALOGUE=$source/tests/fixtures/skypasses/sample.tle SKYWEB_LOCATION=48.8566,2.3522
    SKYWEB_LISTEN=127.0.0.1:0
    exec /bin/sh -c "$script"
  ) >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do
    url=$(grep -o "http://127\.0\.0\.1:[0-9]*/" "$log" || true)
    [[ -n $url ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -n $url ]] || { kill "$pid" 2>/dev/null || true; fail "the unit's command line does not serve: $(cat "$log")"; }
  kill -TERM "$pid"
  wait "$pid" || status=$?
  [[ $status == 0 ]] || fail "skyweb ended with status $status at SIGTERM: $(cat "$log")"
  status=0
  (set -a && . "$settings" && exec /bin/sh -c "$script") >"$log" 2>&1 || status=$?
  [[ $status == 2 ]] || fail "skyweb without a location ended with status $status: $(cat "$log")"
  echo "unit: its command line serves at $url; without a location, status 2: $(head -1 "$log")"
}

# lintian on the package: no error, and no warning but those docs/library.md lists with the reason:
# the .pc files' place, and tbl's layout of a reference page's wide tables in its man page.
check_lintian() {
  need_tool lintian lintian
  local report=$2/lintian.txt unexpected
  lintian --tag-display-limit 0 "$1" >"$report" 2>&1 || true
  ! grep -q "^E: " "$report" || fail "lintian: $(grep "^E: " "$report")"
  unexpected=$(grep "^W: " "$report" | grep -v ": pkg-config-unavailable-for-cross-compilation " |
    grep -vE ": groff-message .*(table wider than line width|table text block will not fit on one page)" || true)
  [[ -z $unexpected ]] || fail "lintian warns: $unexpected"
  echo "lintian: no error; $(grep -c "^W: " "$report" || true) warnings, all of them listed in docs/library.md"
}

need_tool() {
  command -v "$1" >/dev/null 2>&1 || {
    echo "skipped: $1 not found (Debian package $2)"
    exit 77
  }
}

# awk: the published positions of element set 00005 (the verification results, the first file
# awk reads) in ref[minute], and position_differs, which reports a position (km) farther than tol
# km from the published one on an axis; tol is within the printed precision of 1e-8 km.
# shellcheck disable=SC2016  # an awk program, expanded by awk
published_00005='
  FNR == NR {
    if ($2 == "xx") { set = $1; next }
    if (set == 5) ref[$1 + 0] = $2 " " $3 " " $4
    next
  }
  function position_differs(t, x, y, z,   r, p, i, d, bad) {
    if (!(t in ref)) { print "no published position at minute " t; return 1 }
    split(ref[t], r, " ")
    p[1] = x; p[2] = y; p[3] = z
    for (i = 1; i <= 3; i++) {
      d = p[i] - r[i]
      if (d < 0) d = -d
      if (d > tol) { printf "minute %s, axis %d: %s km, published %s km\n", t, i, p[i], r[i]; bad = 1 }
    }
    return bad
  }'

# Checks the example's output (argument 1) against element set 00005 of the published reference
# results (argument 2): positions within the printed precision at both times, and the
# elevation consistent with the range and the satellite's distance for an observer on the sphere
# of radius 6378.137 km the library places observers on (altitude 0.035 km):
#   sin(el) = (|r|^2 - R^2 - range^2) / (2 R range).
check_example_output() {
  awk -v tol=1e-8 -v R=6378.172 "$published_00005"'
    /^#/ { next }
    {
      lines++
      t = $1 + 0
      if (position_differs(t, $2, $3, $4)) bad = 1
      az = $5; el = $6; range = $7
      pi = atan2(0, -1)
      dist2 = $2 * $2 + $3 * $3 + $4 * $4
      s = (dist2 - R * R - range * range) / (2 * R * range)
      expected_el = atan2(s, sqrt(1 - s * s)) * 180 / pi
      if (az < 0 || az >= 360) { print "minute " t ": azimuth " az " out of [0, 360)"; bad = 1 }
      d = el - expected_el
      if (d < 0) d = -d
      if (d > 2e-3) { printf "minute %s: elevation %s deg, geometry gives %.4f deg\n", t, el, expected_el; bad = 1 }
    }
    END {
      if (lines != 2) { print "expected 2 result lines, got " lines + 0; bad = 1 }
      exit bad
    }' "$2" "$1" || fail "example output differs from the verification set:
$(cat "$1")"
}

# The catalogues the catalogue example reads (tests/consumer): element set 00005 of the
# verification set as an OMM in XML under its number 5, and as a TLE under the Alpha-5 number
# J0005, 180005 (J stands for 18: A=10 ... H=17, I is never used).
catalogue_inputs=(vanguard.xml vanguard-alpha5.tle)
catalogue_numbers="vanguard.xml=5 vanguard-alpha5.tle=180005"

# Runs the catalogue example (argument 1) on the catalogues of SOURCE (argument 2) and checks what
# it read against the published set 00005 (elements.tle of the verification set): the number
# above, the epoch (day 179.78495062 of 2000: 27 June, 67819.733568 s = 18:50:19.733568 UTC), the
# six mean elements and BSTAR to 1e-15 of their value, the name; and the positions it propagates
# from them against the published ones (expected.txt), at the epoch and 4320 minutes later.
check_catalogue_example() {
  local example=$1 source=$2 work=$3 inputs=()
  for input in "${catalogue_inputs[@]}"; do
    inputs+=("$source/tests/consumer/$input")
  done
  "$example" "${inputs[@]}" >"$work/catalogue.txt" || fail "catalogue example: $(cat "$work/catalogue.txt")"
  cat "$work/catalogue.txt"
  local verification=$source/tests/data/verification
  awk -v tol=1e-8 -v numbers="$catalogue_numbers" -v epoch=2000-06-27T18:50:19.733568 "$published_00005"'
    function differs(a, b,   d, m) {
      d = a - b; m = b
      if (d < 0) d = -d
      if (m < 0) m = -m
      return d > 1e-15 * m
    }
    FILENAME == ARGV[2] {
      if ($1 == "1" && $2 == "00005U") line1 = $0
      if ($1 == "2" && $2 == "00005") {
        # The TLE columns of line 2, and BSTAR of line 1 (mantissa with an assumed point, exponent).
        n = split("mean motion,eccentricity,inclination,node,perigee,mean anomaly,bstar", label, ",")
        published[1] = substr($0, 53, 11)
        published[2] = "0." substr($0, 27, 7)
        published[3] = substr($0, 9, 8)
        published[4] = substr($0, 18, 8)
        published[5] = substr($0, 35, 8)
        published[6] = substr($0, 44, 8)
        published[7] = substr(line1, 54, 1) "0." substr(line1, 55, 5) "e" substr(line1, 60, 2)
      }
      next
    }
    /^#/ { next }
    $1 !~ /^[0-9.]+$/ {
      file = $1
      sub(/.*\//, "", file)
      items[file]++
      split(numbers, pairs, " ")
      wanted = ""
      for (i in pairs) if (index(pairs[i], file "=") == 1) wanted = substr(pairs[i], length(file) + 2)
      if ($2 != wanted) { print file ": catalogue number " $2 ", expected " wanted; bad = 1 }
      if ($3 != epoch) { print file ": epoch " $3 ", published " epoch; bad = 1 }
      for (i = 1; i <= n; i++)
        if (differs($(i + 3), published[i] + 0)) { print file ": " label[i] " " $(i + 3) ", published " published[i]; bad = 1 }
      if ($11 != "VANGUARD" || $12 != "1") { print file ": name " $11 " " $12 "..., expected VANGUARD 1"; bad = 1 }
      next
    }
    {
      positions++
      if (position_differs($1 + 0, $2, $3, $4)) bad = 1
    }
    END {
      if (n != 7) { print "no element set 00005 in the verification set"; bad = 1 }
      split(numbers, pairs, " ")
      for (i in pairs) {
        split(pairs[i], pair, "=")
        if (items[pair[1]] != 1) { print pair[1] ": " items[pair[1]] + 0 " element sets read, expected 1"; bad = 1 }
      }
      if (positions != 4) { print "expected 4 positions, got " positions + 0; bad = 1 }
      exit bad
    }' "$verification/expected.txt" "$verification/elements.tle" "$work/catalogue.txt" ||
    fail "the catalogue example read other values than the published ones"
}

# The search example's catalogue, observer (degrees, degrees, metres) and span (UTC, hours).
search_catalogue=tests/fixtures/skypasses/sample.tle
search_location=48.8566,2.3522,35
search_start="2023-11-22 00:00:00"
search_start_seconds=1700611200
search_hours=24

# Runs the search example (argument 1) and the installed skypasses (argument 2) over the same
# catalogue, observer and span, and compares skypasses' CSV rows with the example's row for row:
# every field the same text, or (the numbers) the same value.
check_search_example() {
  local example=$1 skypasses=$2 source=$3 work=$4
  IFS=, read -r lat lon alt <<<"$search_location"
  "$example" "$source/$search_catalogue" "$lat" "$lon" "$alt" "$search_start_seconds" "$search_hours" \
    >"$work/search.csv" 2>"$work/search.err" || fail "search example: $(cat "$work/search.err")"
  "$skypasses" "$source/$search_catalogue" --location "$search_location" --start "$search_start" \
    --hours "$search_hours" --format csv >"$work/skypasses.csv" 2>"$work/skypasses.err" ||
    fail "skypasses: $(cat "$work/skypasses.err")"
  # The example prints the fields before mag, mag_time and age_days: skypasses' rows without those.
  tail -n +2 "$work/skypasses.csv" | sed 's/,[^,]*,[^,]*,[^,]*$//' >"$work/skypasses-rows.csv"
  awk -F, '
    FNR == NR { want[FNR] = $0; rows = FNR; next }
    {
      got++
      if (!(FNR in want)) { print "row " FNR " beyond skypasses: " $0; bad = 1; next }
      n = split(want[FNR], w, ",")
      if (n != NF) { print "row " FNR ": " NF " fields, skypasses " n; bad = 1; next }
      for (i = 1; i <= NF; i++)
        if ($i != w[i] && !($i ~ /^-?[0-9.]+$/ && $i + 0 == w[i] + 0)) {
          print "row " FNR " field " i ": " $i ", skypasses " w[i]; bad = 1
        }
    }
    END {
      if (got != rows) { print got + 0 " rows, skypasses " rows + 0; bad = 1 }
      if (rows < 20) { print "only " rows + 0 " passes to compare"; bad = 1 }
      exit bad
    }' "$work/skypasses-rows.csv" "$work/search.csv" || fail "the search example differs from skypasses"
  echo "search example: $(wc -l <"$work/search.csv") passes as skypasses lists them"
}

case $mode in
install)
  build=$1 prefix=$2
  shift 2
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  for program in "$@"; do
    [[ -x $prefix/bin/$program ]] || fail "bin/$program not installed"
  done
  for file in lib/libsatellite.a include/satellite/satellite.hpp include/satellite/ephemeris.hpp \
    lib/cmake/satellite/satelliteConfig.cmake \
    lib/cmake/satellite/satelliteConfigVersion.cmake lib/cmake/satellite/satelliteTargets.cmake \
    lib/pkgconfig/satellite.pc lib/libsatellite_catalogue.a include/satellite/catalogue.hpp \
    lib/pkgconfig/satellite-catalogue.pc lib/libsatellite_search.a include/satellite/search.hpp include/satellite/transits.hpp \
    lib/pkgconfig/satellite-search.pc lib/libsatellite_batch.a include/satellite/batch.hpp \
    lib/pkgconfig/satellite-batch.pc lib/libsatellite_radio.a include/satellite/transmitters.hpp \
    include/satellite/tuning.hpp lib/pkgconfig/satellite-radio.pc share/doc/satellite_tracking/README.md \
    share/doc/satellite_tracking/NOTICE \
    share/doc/satellite_tracking/docs/library.md share/doc/satellite_tracking/docs/skypasses-skyplot.svg; do
    [[ -f $prefix/$file ]] || fail "$file not installed"
  done
  # The library's internal headers stay out of the install tree.
  for internal in kepler.hpp model.hpp omm.hpp json_input.hpp bounds.hpp; do
    [[ ! -e $prefix/include/satellite/$internal ]] || fail "internal header $internal installed"
  done
  # The installed headers include the library's header and standard headers only.
  for header in catalogue.hpp search.hpp batch.hpp; do
    others=$(grep -E '^ *# *include' "$prefix/include/satellite/$header" | grep -vE '<[a-z_]+>|"satellite/satellite\.hpp"' || true)
    [[ -z $others ]] || fail "include/satellite/$header includes $others"
  done
  # nlohmann-json is compiled into the catalogue library: its users need not have it.
  ! grep -q nlohmann "$prefix/lib/cmake/satellite/satelliteTargets.cmake" ||
    fail "satellite::catalogue asks its users for nlohmann-json"
  # The installed libraries never end their host process: no call of exit, _Exit, quick_exit or abort.
  need_tool nm binutils
  for library in lib/libsatellite.a lib/libsatellite_catalogue.a lib/libsatellite_search.a lib/libsatellite_batch.a; do
    stops=$(nm -u "$prefix/$library" | grep -E '^ *U (exit|_Exit|quick_exit|abort)$' || true)
    [[ -z $stops ]] || fail "$library calls $(echo $stops | tr -s ' ')"
  done
  [[ -z ${MAN_PAGES:-} ]] || check_man_pages "$prefix"
  [[ -f $prefix/lib/systemd/system/skyweb.service && -f $prefix/etc/default/skyweb ]] ||
    fail "skyweb's unit and settings are not installed under the prefix"
  grep -qx "EnvironmentFile=$prefix/etc/default/skyweb" "$prefix/lib/systemd/system/skyweb.service" ||
    fail "the unit installed under $prefix names another settings file"
  "$prefix/bin/satverify" --version
  check_python_package "$prefix" "$("$prefix/bin/satverify" --version | cut -d' ' -f2)"
  ;;

cmake)
  prefix=$1 work=$2 source=$3
  rm -rf "$work"
  mkdir -p "$work"
  cmake -S "$source/tests/consumer" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/configure.log" ||
    fail "configure: $(cat "$work/configure.log")"
  found=$(sed -n 's/^satellite_DIR:PATH=//p' "$work/build/CMakeCache.txt")
  [[ $found == "$prefix/lib/cmake/satellite" ]] || fail "find_package found $found, not the install under $prefix"
  cmake --build "$work/build" >"$work/build.log" 2>&1 || fail "build: $(cat "$work/build.log")"
  # The usage requirements of satellite::satellite reach the example's compile line.
  grep -q -- "-ffp-contract=off" "$work/build/compile_commands.json" ||
    fail "-ffp-contract=off did not travel with satellite::satellite"
  "$work/build/example" >"$work/output.txt"
  cat "$work/output.txt"
  check_example_output "$work/output.txt" "$source/tests/data/verification/expected.txt"
  check_catalogue_example "$work/build/catalogue_example" "$source" "$work"
  check_search_example "$work/build/search_example" "$prefix/bin/skypasses" "$source" "$work"
  # The library's reference shows this CMakeLists.txt line for line.
  while IFS= read -r line; do
    grep -qxF -- "$line" "$source/docs/library.md" || fail "docs/library.md lacks the consumer's line: $line"
  done <"$source/tests/consumer/CMakeLists.txt"
  ;;

pkg-config)
  prefix=$1 work=$2 source=$3
  need_tool pkg-config pkg-config
  rm -rf "$work"
  # The install tree moved away from where it was installed: satellite.pc finds its prefix from its
  # own folder.
  moved="$work/moved/elsewhere"
  mkdir -p "$moved"
  cp -R "$prefix/." "$moved/"
  export PKG_CONFIG_PATH="$moved/lib/pkgconfig"
  includedir=$(pkg-config --variable=includedir satellite)
  [[ $(cd "$includedir" && pwd -P) == $(cd "$moved/include" && pwd -P) ]] ||
    fail "satellite.pc points at $includedir, not at the moved tree $moved"
  flags=$(pkg-config --cflags --libs satellite)
  [[ $flags == *-ffp-contract=off* ]] || fail "pkg-config --cflags lacks -ffp-contract=off: $flags"
  # shellcheck disable=SC2086  # the flags are words
  "$cxx" -std=c++20 -O2 $extra "$source/tests/consumer/example.cpp" $flags -o "$work/example" ||
    fail "cannot build the example with: $flags"
  "$work/example" >"$work/output.txt"
  cat "$work/output.txt"
  check_example_output "$work/output.txt" "$source/tests/data/verification/expected.txt"
  # The catalogue library is static: its flags alone name every library to link.
  flags=$(pkg-config --cflags --libs satellite-catalogue)
  for flag in -ffp-contract=off -lsatellite_catalogue -lsatellite -lexpat; do
    [[ " $flags " == *" $flag "* ]] || fail "pkg-config satellite-catalogue lacks $flag: $flags"
  done
  # shellcheck disable=SC2086  # the flags are words
  "$cxx" -std=c++20 -O2 $extra "$source/tests/consumer/catalogue_example.cpp" $flags -o "$work/catalogue_example" ||
    fail "cannot build the catalogue example with: $flags"
  check_catalogue_example "$work/catalogue_example" "$source" "$work"
  # The search library is static too, and needs OpenMP at compile and link time.
  flags=$(pkg-config --cflags --libs satellite-search)
  for flag in -ffp-contract=off -fopenmp -lsatellite_search -lsatellite_catalogue -lsatellite -lexpat; do
    [[ " $flags " == *" $flag "* ]] || fail "pkg-config satellite-search lacks $flag: $flags"
  done
  # shellcheck disable=SC2086  # the flags are words
  "$cxx" -std=c++20 -O2 $extra "$source/tests/consumer/search_example.cpp" $flags -o "$work/search_example" ||
    fail "cannot build the search example with: $flags"
  check_search_example "$work/search_example" "$moved/bin/skypasses" "$source" "$work"
  ;;

deb)
  build=$1 work=$2 source=$3 version=$4
  need_tool cpack cmake
  need_tool dpkg-deb dpkg
  need_tool dpkg-shlibdeps dpkg-dev
  need_tool file file
  rm -rf "$work"
  mkdir -p "$work"
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pack" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$work/cpack.log")"
  debs=("$work"/pack/*.deb)
  [[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "cpack made no single .deb: ${debs[*]}"
  deb=${debs[0]}
  echo "package: $deb"
  dpkg-deb -c "$deb" >"$work/contents.txt"
  for file in usr/bin/nowtrack usr/bin/epochtrack usr/bin/satverify usr/bin/lookdiff usr/bin/lookpasses usr/bin/skypasses usr/bin/skytrack usr/bin/skyweb usr/bin/satconvert \
    usr/lib/libsatellite.a usr/include/satellite/satellite.hpp usr/lib/pkgconfig/satellite.pc \
    usr/lib/libsatellite_catalogue.a usr/include/satellite/catalogue.hpp usr/lib/pkgconfig/satellite-catalogue.pc \
    usr/lib/libsatellite_search.a usr/include/satellite/search.hpp usr/lib/pkgconfig/satellite-search.pc \
    usr/lib/libsatellite_batch.a usr/include/satellite/batch.hpp usr/lib/pkgconfig/satellite-batch.pc \
    usr/lib/cmake/satellite/satelliteConfig.cmake usr/share/doc/satellite_tracking/NOTICE; do
    grep -q " \./$file\$" "$work/contents.txt" || fail "$file not in the package: $(cat "$work/contents.txt")"
  done
  [[ $(dpkg-deb -f "$deb" Package) == satellite-tracking ]] || fail "package name $(dpkg-deb -f "$deb" Package)"
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version $(dpkg-deb -f "$deb" Version)"
  [[ $(dpkg-deb -f "$deb" Maintainer) == *satellite_tracking* ]] || fail "maintainer $(dpkg-deb -f "$deb" Maintainer)"
  # Dependencies come from dpkg-shlibdeps: the C library at least.
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ $depends == *libc6* ]] || fail "Depends lacks libc6: $depends"
  # What the headers and static libraries need: expat's headers and OpenMP's run-time library.
  for needed in libexpat1-dev libgomp1; do
    [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
  done
  description=$(dpkg-deb -f "$deb" Description)
  for program in nowtrack epochtrack satverify lookdiff lookpasses skypasses skytransits satconvert skytrack skyweb; do
    [[ $description == *"$program"* ]] || fail "the description does not name $program: $description"
  done
  echo "Depends: $depends"
  if [[ -n $python_package ]]; then
    grep -q " \./usr/$python_package/satellite/__init__\.py\$" "$work/contents.txt" ||
      fail "the Python package is not in the package: $(cat "$work/contents.txt")"
  fi
  dpkg-deb -x "$deb" "$work/root"
  check_python_package "$work/root/usr" "$version"
  [[ -z ${MAN_PAGES:-} ]] || check_man_pages "$work/root/usr"
  check_service "$deb" "$work" "$source"
  check_lintian "$deb" "$work"
  [[ $("$work/root/usr/bin/satverify" --version) == "satverify $version" ]] ||
    fail "extracted satverify --version: $("$work/root/usr/bin/satverify" --version)"
  "$work/root/usr/bin/satverify" "$source/tests/data/verification/elements.tle" \
    "$source/tests/data/verification/expected.txt" | tail -1
  ;;

*)
  fail "unknown mode $mode"
  ;;
esac
