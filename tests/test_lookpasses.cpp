// lookpasses on a synthetic file of minute steps (fixtures/lookfiles/passes.txt): a pass already up
// at the first line, one line exactly at 0.000, a full pass with two equal highest lines, a pass
// across midnight with a NaN line inside it, and a pass still up at the last line.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/replacing_file.hpp"
#include "common/skyplot.hpp"
#include "lookpasses/lookpasses.hpp"

namespace {

using namespace lookpasses;

// Tests how passes are found in look angles and how they are shown, as a table and as an SVG sky
// plot. Samples without non-finite angles go into findPasses, whose passes hold indices into that
// same list; expectPasses turns these back into times and angles. The tests of the tool call
// runLookpasses through run and check status, output and errors, while those that write a picture
// work in an emptied scratch folder, so that leftovers show up. Both the pass search and the plot
// are also called directly, where exact lines or positions matter.
const std::string kFixtures = SATELLITE_SOURCE_DIR "/tests/fixtures/lookfiles/";
const std::string kPassesFile = kFixtures + "passes.txt";

// Filtering comes first, so an index in a Pass counts finite samples and not file lines.
std::vector<LookSample> fixtureSamples() {
  const auto file = lookfiles::readLookFile(kPassesFile);
  EXPECT_TRUE(file.ok()) << file.error;
  return lookfiles::finiteSamples(file.value.samples);
}

// Times are kept as text so that a row can be compared with the fixture by eye. The duration is in
// seconds from acquisition to loss, and is 0 for a pass of a single line.
struct ExpectedPass {
  const char* acquisition;
  double acquisitionAz;
  const char* culmination;
  double culminationAz;
  double maxElevation;
  const char* loss;
  double lossAz;
  Seconds duration;
  bool upAtFirst;
  bool upAtLast;
};

// The samples must be the very list that findPasses was given, because the passes refer to it by
// index.
void expectPasses(const std::vector<LookSample>& s, const std::vector<Pass>& found,
                  const std::vector<ExpectedPass>& expected) {
  // Stops before the loop could index past the end of the expected rows. It leaves only this
  // helper; the calling test goes on.
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "pass " << i + 1);
    const Pass& p = found[i];
    const ExpectedPass& e = expected[i];
    EXPECT_EQ(lookfiles::formatTimeStamp(s[p.acquisition].time), e.acquisition);
    EXPECT_EQ(s[p.acquisition].azimuth, e.acquisitionAz);
    EXPECT_EQ(lookfiles::formatTimeStamp(s[p.culmination].time), e.culmination);
    EXPECT_EQ(s[p.culmination].azimuth, e.culminationAz);
    EXPECT_EQ(s[p.culmination].elevation, e.maxElevation);
    EXPECT_EQ(lookfiles::formatTimeStamp(s[p.loss].time), e.loss);
    EXPECT_EQ(s[p.loss].azimuth, e.lossAz);
    EXPECT_EQ(passDuration(s, p), e.duration);
    EXPECT_EQ(p.upAtFirstLine, e.upAtFirst);
    EXPECT_EQ(p.upAtLastLine, e.upAtLast);
  }
}

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

RunResult run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = runLookpasses(args, out, err);
  return {status, out.str(), err.str()};
}

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string,
// so the text checks fail instead of the helper.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The search resumes one character further on, so overlapping matches would count separately; the
// tags looked for here cannot overlap.
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Hidden names are listed too, so a temporary file starting with a dot would be noticed. The order
// is whatever readdir gives, which is why the callers compare a single name or just the number of
// entries.
std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    }
    closedir(dir);
  }
  return names;
}

// A fresh empty folder under the test's temporary folder.
std::string scratchFolder(const std::string& name) {
  const std::string folder = testing::TempDir() + name;
  // Removing the folder first clears what an earlier run left, which would otherwise upset the
  // checks on its contents.
  std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
  return folder;
}

TEST(Lookpasses, PassesAtTheHorizon) {
  const std::vector<LookSample> s = fixtureSamples();
  ASSERT_EQ(s.size(), 20u);  // 21 lines, one NaN
  // The horizon itself counts as up, so the lone line at 0.000 is a pass with all three events on
  // one line and a duration of 0. The loss is the last line still up, not the first one below. The
  // NaN line is gone before the search, so the pass across midnight stays whole at 180 s.
  expectPasses(s, findPasses(s, 0.0),
               {
                   {"2024-05-10 22:58:00", 100, "2024-05-10 22:58:00", 100, 5, "2024-05-10 22:59:00", 110, 60,
                    true, false},
                   {"2024-05-10 23:02:00", 200, "2024-05-10 23:02:00", 200, 0, "2024-05-10 23:02:00", 200, 0,
                    false, false},
                   {"2024-05-10 23:05:00", 20, "2024-05-10 23:07:00", 40, 60, "2024-05-10 23:10:00", 70, 300,
                    false, false},
                   {"2024-05-10 23:58:00", 350, "2024-05-11 00:00:00", 0, 30, "2024-05-11 00:01:00", 5, 180,
                    false, false},
                   {"2024-05-11 00:03:00", 300, "2024-05-11 00:04:00", 310, 15, "2024-05-11 00:04:00", 310,
                    60, false, true},
               });
}

// Raising the minimum to 20 cuts the long pass from 300 s to 180 s and the midnight one to a
// single line, while those peaking at 5, 0 and 15 disappear. At -10 the 20 samples are spread over
// 66 minutes and still form one pass of 3960 s, so a gap in time between lines does not end a
// pass.
TEST(Lookpasses, PassesAboveTwentyDegrees) {
  // 20.000 exactly at 23:09 is the loss of the first; 30 at midnight alone makes the second.
  const std::vector<LookSample> s = fixtureSamples();
  expectPasses(
      s, findPasses(s, 20.0),
      {
          {"2024-05-10 23:06:00", 30, "2024-05-10 23:07:00", 40, 60, "2024-05-10 23:09:00", 60, 180, false,
           false},
          {"2024-05-11 00:00:00", 0, "2024-05-11 00:00:00", 0, 30, "2024-05-11 00:00:00", 0, 0, false, false},
      });
  // Every line up: one pass marked at both ends. No line: no pass.
  expectPasses(s, findPasses(s, -10.0),
               {{"2024-05-10 22:58:00", 100, "2024-05-10 23:07:00", 40, 60, "2024-05-11 00:04:00", 310, 3960,
                 true, true}});
  // An empty list has no first or last line to mark, and must give no passes.
  EXPECT_TRUE(findPasses({}, 0.0).empty());
}

TEST(Lookpasses, AlignedTable) {
  const RunResult r = run({kPassesFile});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // ASSERT, because the fixed indices below would otherwise run past the end of a shorter output.
  ASSERT_EQ(lines.size(), 8u) << r.out;  // title, header, five passes, count
  EXPECT_EQ(lines[0], "Passes at or above 0.000 deg in " + kPassesFile +
                          ": 21 lines, 1 left out for a non-finite angle; angles in degrees");
  EXPECT_EQ(
      lines[1],
      "  #  Acquisition (UTC)         Az  Culmination (UTC)         Az   Max El  Loss (UTC)                Az"
      "   Duration  Note");
  EXPECT_EQ(
      lines[2],
      "  1  2024-05-10 22:58:00  100.000  2024-05-10 22:58:00  100.000    5.000  2024-05-10 22:59:00  110.000"
      "    0:01:00  under way at first line");
  EXPECT_EQ(
      lines[4],
      "  3  2024-05-10 23:05:00   20.000  2024-05-10 23:07:00   40.000   60.000  2024-05-10 23:10:00   70.000"
      "    0:05:00");
  // The note has 22 characters, so this also shows that no spaces trail the row.
  EXPECT_EQ(lines[6].substr(lines[6].size() - 22), "under way at last line");
  EXPECT_EQ(lines[7], "Passes: 5");
  // Every row puts each column where the header does.
  for (std::size_t i = 2; i < 7; ++i) {
    // The acquisition stamp starts at column 5, so a search from 20 skips it and finds the
    // culmination at column 35; one from 45 skips that and finds the loss at 74. The prefix
    // "2024-05-1" fits both the 10th and the 11th.
    EXPECT_EQ(lines[i].find("2024-05-1", 20), lines[1].find("Culmination")) << lines[i];
    EXPECT_EQ(lines[i].find("2024-05-1", 45), lines[1].find("Loss")) << lines[i];
  }
  const RunResult all = run({kPassesFile, "--min-elevation", "-10"});
  EXPECT_NE(all.out.find("under way at first and last line\nPasses: 1\n"), std::string::npos) << all.out;
}

TEST(Lookpasses, LocalTimesWithTheirOffset) {
  // 2024-05-10 22:58 UTC is 2024-05-11 00:58 in Paris (summer time, two hours east): the date
  // moves on, and every stamp carries the offset.
  const RunResult r = run({kPassesFile, "--time-zone", "Europe/Paris"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u) << r.out;
  EXPECT_EQ(lines[1],
            "  #  Acquisition (Europe/Paris)       Az  Culmination (Europe/Paris)       Az   Max El"
            "  Loss (Europe/Paris)             Az   Duration  Note");
  // Only the stamps change with the zone: 23:05 UTC becomes 01:05 on the next day, while angles
  // and duration stay as they were.
  EXPECT_EQ(lines[4],
            "  3  2024-05-11 01:05:00+02:00    20.000  2024-05-11 01:07:00+02:00    40.000   60.000"
            "  2024-05-11 01:10:00+02:00   70.000    0:05:00");
  const std::string svgFile = scratchFolder("lookpasses_zone") + "/sky.svg";
  ASSERT_EQ(run({kPassesFile, "--time-zone", "Europe/Paris", "--svg", svgFile}).status, 0);
  const std::string svg = readText(svgFile);
  EXPECT_NE(svg.find("Start (Europe/Paris)"), std::string::npos);
  EXPECT_NE(svg.find("<title>Pass 3, from 2024-05-11 01:05:00+02:00</title>"), std::string::npos);
  // The label in the chart carries the local time of day alone; the date and offset are in the
  // title.
  EXPECT_NE(svg.find(">01:05:00</text>"), std::string::npos);

  // An unknown zone is one line, before any output.
  const RunResult unknown = run({kPassesFile, "--time-zone", "Europe/Atlantis"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err,
            "lookpasses: --time-zone: unknown time zone \"Europe/Atlantis\" (not in the system's time-zone "
            "database)\n");
}

TEST(Lookpasses, SkyPlotGeometryAndText) {
  // One pass per line, each a single point: the marker shows where the chart puts it. Centre
  // (370, 410), horizon radius 270: north up, east to the right, elevation 30 at two thirds.
  const auto file = lookfiles::parseLookText("<a&b>.txt",
                                             "2024-01-01 00:00:00\t0.000\t0.000\n"
                                             "2024-01-01 00:00:01\t0.000\t-1.000\n"
                                             "2024-01-01 00:00:02\t90.000\t0.000\n"
                                             "2024-01-01 00:00:03\t0.000\t-1.000\n"
                                             "2024-01-01 00:00:04\t180.000\t30.000\n"
                                             "2024-01-01 00:00:05\t0.000\t-1.000\n"
                                             "2024-01-01 00:00:06\t270.000\t90.000\n");
  ASSERT_TRUE(file.ok()) << file.error;
  // All the angles here are finite, so the samples can be used without filtering.
  const std::vector<LookSample>& s = file.value.samples;
  // The lines at -1 degree only keep the others apart; without them the four points would merge
  // into one pass.
  const std::vector<Pass> found = findPasses(s, 0.0);
  ASSERT_EQ(found.size(), 4u);
  const std::string svg = passes::renderSkyPlot(skyTracks(s, found), file.value.name, 0.0, skyPlotStyle());
  EXPECT_EQ(
      svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" ", 0),
      0u);
  // Even a pass of a single point gets its own polyline.
  EXPECT_EQ(occurrences(svg, "<polyline "), 4u);
  // The distance from the centre is 270 * (90 - elevation) / 90. At 30 degrees that is 180, which
  // to the south gives y = 410 + 180 = 590. At the zenith it is 0, so the azimuth of 270 has no
  // effect.
  for (const char* marker : {"cx=\"370.0\" cy=\"140.0\"",     // north, horizon
                             "cx=\"640.0\" cy=\"410.0\"",     // east, horizon
                             "cx=\"370.0\" cy=\"590.0\"",     // south, 30 degrees
                             "cx=\"370.0\" cy=\"410.0\""}) {  // zenith
    // Including the radius keeps another circle with the same centre from passing for the marker.
    EXPECT_NE(svg.find(std::string(marker) + " r=\"4\""), std::string::npos) << marker;
  }
  for (const char* label : {">00:00:00</text>", ">00:00:02</text>", ">00:00:04</text>", ">00:00:06</text>"}) {
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
  EXPECT_NE(svg.find("&lt;a&amp;b&gt;.txt"), std::string::npos);
  EXPECT_EQ(svg.find("<a&b>"), std::string::npos);
  // Replacement goes byte by byte: the accented letter takes two bytes in UTF-8 and the line feed
  // one, hence three question marks.
  EXPECT_EQ(passes::xmlText("\"x\" 'y' \xC3\xA9\n"), "&quot;x&quot; &apos;y&apos; ???");
}

TEST(Lookpasses, SvgFileIsReplacedWholeOrNotAtAll) {
  const std::string folder = scratchFolder("lookpasses_svg");
  const std::string svg = folder + "/sky.svg";
  // The unnamed stream closes at the end of the statement, so the old content is on disk before
  // the tool runs.
  std::ofstream(svg) << "earlier picture";

  // A malformed input leaves the earlier picture alone.
  const RunResult bad = run({kFixtures + "diff_b_malformed.txt", "--svg", svg});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "lookpasses: " + kFixtures +
                "diff_b_malformed.txt:4: expected time stamp, azimuth and elevation separated by tabs\n");
  EXPECT_EQ(readText(svg), "earlier picture");

  // A good run replaces it and leaves no temporary file behind.
  const RunResult good = run({kPassesFile, "--svg", svg});
  EXPECT_EQ(good.status, 0) << good.err;
  const std::string written = readText(svg);
  EXPECT_EQ(occurrences(written, "<polyline "), 5u);
  // The closing tag and its line feed are the last 7 characters, which shows that the picture was
  // written to its end.
  EXPECT_EQ(written.substr(written.size() - 7), "</svg>\n");
  EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"sky.svg"});

  // A target that cannot be replaced (a folder) or created: an error naming it, nothing left over.
  const std::string blocked = folder + "/blocked.svg";
  std::system(("mkdir '" + blocked + "'").c_str());
  // A folder in the target's place makes the last step fail, the replacement, by which time a
  // temporary file may exist. The two entries counted next are sky.svg and the blocking folder, so
  // that file has been removed again.
  const std::string error = common::writeFileReplacing(blocked, "<svg/>");
  EXPECT_EQ(error.rfind(blocked + ": cannot replace: ", 0), 0u) << error;
  EXPECT_EQ(folderEntries(folder).size(), 2u);
  // With the target's folder missing, the run fails a step earlier, at creating the temporary
  // file.
  const RunResult nowhere = run({kPassesFile, "--svg", folder + "/no/such/folder/sky.svg"});
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_EQ(nowhere.err.rfind(
                "lookpasses: " + folder + "/no/such/folder/sky.svg: cannot create temporary file: ", 0),
            0u)
      << nowhere.err;
}

TEST(Lookpasses, UsageErrorsAndHelp) {
  // An option with nothing after its equals sign is refused like one with its value left out. The
  // tolerance belongs to lookdiff and is unknown here, and a minimum elevation below -90 is out of
  // range.
  const std::vector<std::string> bad[] = {
      {},
      {kPassesFile, kPassesFile},
      {kPassesFile, "--min-elevation"},
      {kPassesFile, "--min-elevation", "ten"},
      {kPassesFile, "--min-elevation", "-91"},
      {kPassesFile, "--svg="},
      {kPassesFile, "--tolerance", "1"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("lookpasses: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nusage: lookpasses FILE [--min-elevation DEG] [--svg OUT] [--time-zone ZONE]\n"),
              std::string::npos);
  }
  const RunResult help = run({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: lookpasses FILE [--min-elevation DEG] [--svg OUT] [--time-zone ZONE]\n"
                           "       lookpasses --help | --version\n",
                           0),
            0u);
  // --version needs no file; the version is the project's, as CMake writes it.
  const RunResult version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "lookpasses " SATELLITE_PROJECT_VERSION "\n");
  // --version wins over an option the tool does not know, as in every tool.
  const RunResult versionFirst = run({"--version", "--stats"});
  EXPECT_EQ(versionFirst.status, 0);
  EXPECT_EQ(versionFirst.out, version.out);
  const RunResult missing = run({kFixtures + "missing.txt"});
  EXPECT_EQ(missing.status, 2);
  // The exact match shows that an unreadable file brings one line of error and no usage text.
  EXPECT_EQ(missing.err,
            "lookpasses: " + kFixtures + "missing.txt: cannot open: No such file or directory\n");
}

}  // namespace
