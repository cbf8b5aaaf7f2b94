// satverify: reading the verification files, the test windows, the verdicts and the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/version.hpp"
#include "satverify/verify.hpp"

namespace {

using namespace satverify;

// The build supplies this path as a macro. File names are appended with a leading slash, so it
// needs no trailing one.
const std::string kDir = SATELLITE_VERIFICATION_DIR;

// Element set 00005 in the verification file's form, and its first two reference lines.
const char* kElements =
    "#   ------------------ Verification test cases ----------------------\r\n"
    "#                       # TEME example\r\n"
    "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753\r\n"
    "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667     0.00      360.0        "
    "360.00\r\n";
// A header line, then one row per time. The second row runs on past the velocity, so the tests
// below also show that a row may hold more than the seven values that are read.
const char* kExpected =
    "5 xx\r\n"
    "       0.00000000    7022.46529266   -1400.08296755       0.03995155  1.893841015  6.405893759  "
    "4.534807250\r\n"
    "     360.00000000   -7154.03120202   -3783.17682504   -3536.19412294  4.741887409 -4.151817765 "
    "-2.093935425    8635.341424 0.185684   34.26805  347.97998  332.85746  252.46796  273.52819  2000  6 "
    "28  0:50:19.733571\r\n";

TEST(SatverifyFiles, ReadTheVerificationFormat) {
  auto cases = parseElementFile(kElements);
  ASSERT_TRUE(cases.ok()) << cases.error;
  ASSERT_EQ(cases.value.size(), 1u);
  EXPECT_EQ(cases.value[0].line2, "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667");
  EXPECT_EQ(cases.value[0].start, 0.0);
  EXPECT_EQ(cases.value[0].stop, 360.0);
  EXPECT_EQ(cases.value[0].step, 360.0);

  auto refs = parseReferenceFile(kExpected);
  ASSERT_TRUE(refs.ok()) << refs.error;
  ASSERT_EQ(refs.value.size(), 1u);
  EXPECT_EQ(refs.value[0].satnum, 5);
  ASSERT_EQ(refs.value[0].rows.size(), 2u);
  // Exact equality is fair here because the same decimal text, read as a double on both sides,
  // gives the same bits.
  EXPECT_EQ(refs.value[0].rows[1].tsince, 360.0);
  EXPECT_EQ(refs.value[0].rows[1].r.Z, -3536.19412294);
  EXPECT_EQ(refs.value[0].rows[1].v.Z, -2.093935425);
}

TEST(SatverifyFiles, MalformedInputIsAnErrorNamingTheLine) {
  EXPECT_EQ(parseElementFile("# c\n2 00005\n").error, "elements line 2: expected element line 1");
  EXPECT_EQ(parseElementFile("1 00005U\n# c\n").error, "elements line 2: expected element line 2");
  std::string noWindow = std::string(kElements).substr(0, std::string(kElements).find("     0.00"));
  EXPECT_EQ(parseElementFile(noWindow).error,
            "elements line 4: expected start, stop and step after column 69");
  EXPECT_EQ(parseReferenceFile("0.0 1 2 3 4 5 6\n").error, "expected line 1: values before the first header");
  // Four values where a row needs seven: the time, three position components and three velocity
  // components.
  EXPECT_EQ(parseReferenceFile("5 xx\n0.0 1 2 3\n").error,
            "expected line 2: expected time, position and velocity");
  EXPECT_EQ(parseReferenceFile("5 xx\n0.0 1 2 3 4 5 x\n").error,
            "expected line 2: parseFloat: parsing \"x\": invalid syntax");
}

// A window begins with time 0, then start, then each step short of stop, then stop itself. A start
// of 0 is not listed twice. For -5184 to -4896 by 120, the step after -4944 would be -4824, past
// the end, so -4896 closes the list.
TEST(SatverifyWindow, TimesOfThePublishedTestProgram) {
  struct Case {
    double start, stop, step;
    std::vector<double> times;
  } cases[] = {
      {0, 1080, 360, {0, 360, 720, 1080}},
      {-5184, -4896, 120, {0, -5184, -5064, -4944, -4896}},  // stop off the step grid is included
      {0, 250, 120, {0, 120, 240, 250}},
      {9300, 9400, 60, {0, 9300, 9360, 9400}},
  };
  for (const auto& c : cases) {
    TestCase tc;
    tc.start = c.start;
    tc.stop = c.stop;
    tc.step = c.step;
    // Whole-number times add up exactly in doubles, so these lists can be compared with ==.
    EXPECT_EQ(windowTimes(tc), c.times) << c.start;
  }
  // A start off the grid is reached by accumulating the step, as the reference program does.
  TestCase tc{"", "", 54.2028672, 1440, 20};
  std::vector<double> t = windowTimes(tc);
  EXPECT_NEAR(t[1], 54.2028672, 1e-12);
  EXPECT_EQ(t.back(), 1440.0);
  // 0 and the start make 2 entries. 69 steps of 20 reach 1434.2028672, a 70th would pass 1440, and
  // the stop adds 1, giving 72.
  EXPECT_EQ(t.size(), 2u + 69u + 1u);
}

// The steps share refs, which is altered in place and parsed afresh before the early-stop case, so
// their order matters. The element cases stay as parsed.
TEST(SatverifyVerdict, ToleranceDecides) {
  auto cases = parseElementFile(kElements).value;
  auto refs = parseReferenceFile(kExpected).value;
  auto pass = verify(cases, refs, Tolerance{});
  ASSERT_TRUE(pass.ok()) << pass.error;
  EXPECT_EQ(pass.value[0].verdict, Verdict::Pass);
  EXPECT_EQ(pass.value[0].compared, 2u);
  EXPECT_FALSE(pass.value[0].deepSpace);
  EXPECT_LE(pass.value[0].maxPositionKm, 1e-8);
  EXPECT_TRUE(allPassed(pass.value));

  // A reference 2e-8 km off fails the default tolerance and passes a wider one.
  refs[0].rows[1].r.X += 2e-8;
  auto fail = verify(cases, refs, Tolerance{});
  EXPECT_EQ(fail.value[0].verdict, Verdict::Fail);
  EXPECT_FALSE(allPassed(fail.value));
  EXPECT_NE(formatReport(fail.value, Tolerance{}).find("FAIL: outside tolerance"), std::string::npos);
  // Only the position limit is widened. The shift of 2e-8 km now lies well inside 1e-7 km, while
  // the velocity limit keeps its default.
  EXPECT_EQ(verify(cases, refs, Tolerance{1e-7, 1e-9}).value[0].verdict, Verdict::Pass);

  // A reference that stops early where the library sees no fault is a failure too.
  refs = parseReferenceFile(kExpected).value;
  // The window asks for times 0 and 360. Without its last row the reference ends at 0, so 360 is
  // the next time reported.
  refs[0].rows.pop_back();
  auto early = verify(cases, refs, Tolerance{});
  EXPECT_EQ(early.value[0].verdict, Verdict::Fail);
  EXPECT_TRUE(early.value[0].stoppedEarly);
  EXPECT_EQ(early.value[0].nextTime, 360.0);
  // Code 0 means the library still gave a result at 360, so nothing explains why the reference
  // ends there, and the verdict is Fail.
  EXPECT_EQ(early.value[0].nextCode, 0);

  // Element sets and reference sets pair up by satellite number.
  refs[0].satnum = 6;
  // A mismatch is an error for the whole call, not a verdict on one set. The message counts sets
  // from 1.
  EXPECT_EQ(verify(cases, refs, Tolerance{}).error, "element set 1 is satellite 5, its reference 6");
}

TEST(SatverifyCommandLine, OptionsAndUsage) {
  auto opt = parseArguments({"e.tle", "--pos-tol", "1e-6", "x.txt", "--vel-tol", "2e-9"});
  ASSERT_TRUE(opt.ok()) << opt.error;
  EXPECT_EQ(opt.value.elementsPath, "e.tle");
  EXPECT_EQ(opt.value.expectedPath, "x.txt");
  EXPECT_EQ(opt.value.tol.positionKm, 1e-6);
  EXPECT_EQ(opt.value.tol.velocityKms, 2e-9);
  EXPECT_EQ(parseArguments({"a", "b"}).value.tol.positionKm, 1e-8);  // defaults
  EXPECT_EQ(parseArguments({"a", "b"}).value.tol.velocityKms, 1e-9);

  const std::string usage = "usage: satverify ELEMENTS EXPECTED [--pos-tol KM] [--vel-tol KMS]";
  EXPECT_EQ(parseArguments({"a"}).error, usage);
  EXPECT_EQ(parseArguments({"a", "b", "--pos-tol"}).error, "missing value after --pos-tol\n" + usage);
  // The tools' one form: --x=v, and -- before operands that begin with a dash.
  auto eq = parseArguments({"--vel-tol=3e-9", "--", "-e.tle", "-x.txt"});
  ASSERT_TRUE(eq.ok()) << eq.error;
  EXPECT_EQ(eq.value.tol.velocityKms, 3e-9);
  EXPECT_EQ(eq.value.elementsPath, "-e.tle");
  EXPECT_EQ(eq.value.expectedPath, "-x.txt");
  EXPECT_EQ(parseArguments({"a", "b", "--vel-tol", "-1"}).error,
            "--vel-tol must be a positive number\n" + usage);
  EXPECT_EQ(parseArguments({"a", "b", "--fast"}).error, "unknown option --fast\n" + usage);
  // A value that is no number: the program, the option and the value, then the usage.
  EXPECT_EQ(parseArguments({"a", "b", "--pos-tol", "abc"}).error,
            "satverify: --pos-tol: not a decimal number: \"abc\"\n" + usage);
  EXPECT_EQ(parseArguments({"a", "b", "--vel-tol=1e-9x"}).error,
            "satverify: --vel-tol: not a decimal number: \"1e-9x\"\n" + usage);

  std::string out, err;
  EXPECT_EQ(run({"a"}, out, err), 2);
  EXPECT_EQ(err, usage + "\n");
  EXPECT_EQ(run({"no-such-elements.tle", "no-such-expected.txt"}, out, err), 2);
  EXPECT_EQ(err, "cannot read no-such-elements.tle\n");
  EXPECT_TRUE(out.empty());

  // --help and --version answer at once, whatever else the command line holds, and read no file.
  err.clear();
  EXPECT_EQ(run({"no-such-elements.tle", "--help"}, out, err), 0);
  // The help: the usage first, then every option with its unit and default, and the exit statuses.
  EXPECT_EQ(out.rfind(usage + "\n", 0), 0u) << out;
  for (const char* part : {"--pos-tol KM", "(default 1e-8)", "--vel-tol KMS", "(default 1e-9)", "--version",
                           "Exit status: 0", "2 on a usage or input error"})
    EXPECT_NE(out.find(part), std::string::npos) << part;
  EXPECT_EQ(run({"--version", "no-such-elements.tle", "--fast"}, out, err), 0);
  EXPECT_EQ(out, "satverify " + std::string(common::kVersion) + "\n");
  EXPECT_TRUE(err.empty());
}

// An output that cannot be written (a full device) makes any run that had succeeded, --help and
// --version included, end with status 1 and one line, as the other tools do.
TEST(SatverifyCommandLine, FailedWriteIsStatusOne) {
  struct Case {
    int status;
    int expected;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 2}}) {
    // Opening /dev/full works but writing to it fails for lack of space. Stdio buffers a short
    // text, so the failure may show only when finish flushes the stream.
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full on this system";
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    // finish leaves both streams open: the test reads err afterwards and closes each one itself.
    EXPECT_EQ(satverify::finish(c.status, "usage: satverify ELEMENTS EXPECTED\n", "", full, err), c.expected);
    std::fclose(full);
    // The stream was just written, and C requires a repositioning before it is read.
    std::rewind(err);
    char text[128] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, err);
    std::fclose(err);
    // Only a run that had succeeded gets the message. Statuses 1 and 2 already report a failure,
    // so they stay as they are and add no text.
    EXPECT_EQ(std::string(text, n), c.status == 0 ? "satverify: cannot write the output\n" : "") << c.status;
  }
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  // The counterpart case: with a writable output, status 0 is kept.
  EXPECT_EQ(satverify::finish(0, "satverify 1\n", "", out, err), 0);
  std::fclose(out);
  std::fclose(err);
}

// The whole published set: every element set within the default tolerance, the two known
// departures reported with their reason, and the library's codes where the reference stops.
TEST(SatverifyVerificationSet, EveryElementSetAgrees) {
  ASSERT_TRUE(std::ifstream(kDir + "/elements.tle")) << "no verification set in " << kDir;
  std::string out, err;
  int status = run({kDir + "/elements.tle", kDir + "/expected.txt"}, out, err);
  // Known departures do not count as failures, so the status is 0 although two sets lie outside
  // the tolerance.
  EXPECT_EQ(status, 0) << out << err;
  EXPECT_NE(out.find("tolerance: position 1e-08 km, velocity 1e-09 km/s"), std::string::npos);
  EXPECT_NE(out.find("33 element sets: 31 within tolerance, 2 known departures, 0 failed"), std::string::npos)
      << out;

  // The files are parsed again because run returns only text, and the checks below need the fields
  // of each report. Binary mode keeps the line ends as stored.
  auto cases = parseElementFile([&] {
    std::ifstream in(kDir + "/elements.tle", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  auto refs = parseReferenceFile([&] {
    std::ifstream in(kDir + "/expected.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  auto reports = verify(cases.value, refs.value, Tolerance{});
  ASSERT_TRUE(reports.ok()) << reports.error;
  // A set whose reference ends before its window does: the first time without a reference row, the
  // library's code there, and the codes collected from that time on, which in these rows begin
  // with nextCode.
  struct Stop {
    std::int64_t satnum;
    double nextTime;
    std::int64_t nextCode;
    std::vector<std::int64_t> later;
  } stops[] = {{28872, 55, 6, {6}},
               {29141, 440, 6, {6}},
               {22312, 494.2028672, 1, {1, 6}},
               {28350, 1560, 1, {1, 6}},
               {33333, 25, 4, {4}}};
  for (const auto& s : stops) {
    SCOPED_TRACE(s.satnum);
    auto it = std::find_if(reports.value.begin(), reports.value.end(),
                           [&](const SetReport& r) { return r.satnum == s.satnum; });
    // This must be an ASSERT, since the iterator is dereferenced straight after.
    ASSERT_NE(it, reports.value.end());
    EXPECT_TRUE(it->stoppedEarly);
    // Times built by adding steps can carry rounding, so they are compared with a margin:
    // 494.2028672 is 54.2028672 plus 22 steps of 20.
    EXPECT_NEAR(it->nextTime, s.nextTime, 1e-9);
    EXPECT_EQ(it->nextCode, s.nextCode);
    EXPECT_EQ(it->codesAfterStop, s.later);
  }
  for (const auto& r : reports.value) {
    if (r.satnum == 23599 || r.satnum == 33334) {
      EXPECT_EQ(r.verdict, Verdict::KnownDeparture) << r.satnum;
    } else {
      // The five sets listed in stops must pass too: an early end of the reference is accepted
      // when the library reports a nonzero code there, unlike the code 0 case in ToleranceDecides.
      EXPECT_EQ(r.verdict, Verdict::Pass) << r.satnum << ": " << r.note;
    }
  }
}

}  // namespace
