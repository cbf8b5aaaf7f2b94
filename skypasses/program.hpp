// The texts of the skypasses program that its options and its run share: its name, its usage and
// help, and the option names its messages quote.
#pragma once

#include <string_view>

namespace skypasses {

// Being inline constexpr, these texts have one definition shared by every source file that
// includes the header, and need no work at start-up. kUsage writes the program's name out again
// instead of using this constant, so a new name has to be entered in both places.
inline constexpr std::string_view kProgram = "skypasses";
// Adjacent literals join into one string, so each piece carries its own blanks and line ends: the
// first line is cut after "--start " and still prints as "--start now]". Continuation lines are
// indented by 17 blanks, the width of "usage: skypasses ". There is no line end after the last
// piece, unlike in kHelp, so whoever prints this has to add one. The brackets follow the rules of
// parseOptions: --mode sits inside those of --transmitters because it is refused without that
// option, and the dots after --magnitudes mark it as repeatable.
inline constexpr std::string_view kUsage =
    "usage: skypasses CATALOGUE [--location LAT,LON[,ALT_M]] [--start \"YYYY-MM-DD HH:MM:SS\" | --start "
    "now]\n"
    "                 [--hours H] [--min-elevation DEG] [--satellite NUM[,NUM...]] [--name TEXT]\n"
    "                 [--visible] [--twilight DEG] [--format table|csv|json] [--svg OUT] [--threads N]\n"
    "                 [--shard K/N] [--exhaustive] [--stats] [--input-format tle|csv|json|xml|kvn]\n"
    "                 [--all-skips] [--magnitudes FILE]... [--no-magnitudes] [--max-magnitude M]\n"
    "                 [--max-age DAYS] [--stations FILE] [--time-zone ZONE]\n"
    "                 [--transmitters FILE [--mode TEXT] [--all-transmitters]] [--horizon FILE]\n"
    "                 [--refraction [--pressure HPA] [--temperature C]] [--help] [--version]";
// The limits and defaults are typed into the text, not taken from the constants that enforce them:
// the 8784 hours and the -90 to 90 degrees have to follow kMaxHours and the elevation limits that
// parseOptions checks against. An option added there needs its entry here and in kUsage. For
// --shard, 1/4 takes positions 1, 5, 9 and so on, so four runs with K from 0 to 3 cover every
// position exactly once. That --stations cannot be combined with --location or --svg is told only
// by the error messages of parseOptions.
inline constexpr std::string_view kHelp =
    "Lists every pass of the element sets of CATALOGUE (a file, or - for standard input) over an observer:\n"
    "acquisition, culmination and loss with azimuths, greatest elevation, duration, the Sun's elevation at\n"
    "culmination, the satellite's light there, its seconds outside the Earth's umbra, and whether it can be\n"
    "seen by eye (outside the umbra while the observer's Sun stands below the twilight elevation).\n"
    "  --location LAT,LON[,ALT_M]  geodetic degrees (north, east positive), metres above WGS-84 (default "
    "0);\n"
    "                              without it, location.txt of the working directory (latitude, longitude)\n"
    "  --start TIME       UTC \"YYYY-MM-DD HH:MM:SS\" (civil time of --time-zone with it) or now (default,\n"
    "                     the whole second)\n"
    "  --hours H          span, more than 0 and at most 8784 (default 48); both ends included\n"
    "  --min-elevation D  degrees, -90 to 90 (default 10)\n"
    "  --satellite LIST   only these catalogue numbers (comma-separated; digits, or Alpha-5 such as A0056)\n"
    "  --name TEXT        only element sets whose name holds TEXT (any letter case)\n"
    "  --visible          only passes that can be seen by eye\n"
    "  --twilight D       the Sun's elevation below which the sky is dark, degrees (default -6)\n"
    "  --format F         table (default), csv or json\n"
    "  --svg OUT          also write a sky plot of the passes listed to OUT\n"
    "  --threads N        threads (default: all cores)\n"
    "  --shard K/N        only the element sets at positions K, K + N, K + 2N, ... (from 0)\n"
    "  --exhaustive       evaluate every second (the default search gives the same output)\n"
    "  --stats            print evaluations performed, those of the every-second scan and those inside\n"
    "                     passes\n"
    "  --input-format F   read CATALOGUE as tle, csv, json, xml or kvn (OMM encodings); default: found\n"
    "                     from the content\n"
    "  --all-skips        list every element set skipped (default: the first 100, then their count)\n"
    "  --magnitudes FILE  standard magnitudes (qs.mag, or CSV satnum,std_mag); repeatable, later files win;\n"
    "                     default: the observers' list installed with the programs (qs.mag)\n"
    "  --no-magnitudes    no standard magnitudes: the mag columns stay empty\n"
    "  --max-magnitude M  only passes whose brightest magnitude is at most M (implies --visible)\n"
    "  --max-age DAYS     leave out passes more than DAYS from their element set's epoch (default 365)\n"
    "  --stations FILE    the passes over every station of FILE instead of one observer: a CSV file with\n"
    "                     the header name,lat,lon,alt_m[,min_el][,horizon] (min_el: the station's minimum\n"
    "                     elevation, default --min-elevation; horizon: its horizon file, relative to FILE's\n"
    "                     folder, default --horizon's); each row begins with the station's name\n"
    "  --transmitters FILE  only the satellites with a usable (alive, active) transmitter in FILE, a JSON\n"
    "                     list of transmitters; each row ends with the downlink (MHz) and the mode of the\n"
    "                     satellite's first one in FILE\n"
    "  --mode TEXT        with --transmitters: only transmitters whose mode holds the word TEXT (any case)\n"
    "  --all-transmitters with --transmitters: take transmitters that are not alive and active too\n"
    "  --time-zone ZONE   write every time as civil time of ZONE (e.g. Europe/Paris, UTC) with its offset,\n"
    "                     and read --start in it (default: UTC, without an offset)\n"
    "  --horizon FILE     the observer's horizon: one AZ EL a line (degrees, azimuths increasing from 0 to\n"
    "                     less than 360; linear between points); a second is up at or above the larger of\n"
    "                     the minimum elevation and the horizon at its azimuth\n"
    "  --refraction       every elevation apparent: lifted by the atmosphere's refraction (Saemundsson)\n"
    "  --pressure HPA     the air's pressure for --refraction, 0 to 1200 (default 1010)\n"
    "  --temperature C    the air's temperature for --refraction, -90 to 60 (default 10)\n"
    "The last columns: mag, the brightest apparent magnitude over the visible seconds (one decimal, empty\n"
    "when the standard magnitude is unknown), mag_time its second, age_days the element set's age at\n"
    "culmination.\n"
    "Exit status: 0 done, 1 the output could not be written, 2 bad command line, catalogue, magnitudes,\n"
    "stations or horizon.\n";
// The one option name kept in this header; the others that belong to this program alone are
// private to options.cpp. parseOptions uses it to register the option, to look up its value and to
// name it in number and range errors, so this spelling is the one accepted on the command line.
// The usage, the help and the message about --no-magnitudes contain the same word as plain text
// and do not follow a change made here.
inline constexpr std::string_view kOptMaxMagnitude = "--max-magnitude";

}  // namespace skypasses
