// Example user of the installed pass search: the passes of every element set of a catalogue over
// an observer, printed as CSV rows in skypasses' columns, one window of the span at a time.
//
//   search_example CATALOGUE LAT_DEG LON_DEG ALT_M START HOURS
//
// START in UTC seconds since 1970. An element set that cannot be searched is reported on standard
// error and left out.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <satellite/catalogue.hpp>
#include <satellite/search.hpp>
#include <string>
#include <vector>

namespace {

std::string stamp(search::Seconds time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

// The text as a CSV field: quoted, quotes doubled, where it holds a comma, a quote or a line end.
std::string field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void print(const search::PassRow& row) {
  const search::PassEvents& e = row.pass.events;
  std::printf("%lld,%s,%s,%.3f,%s,%.3f,%.3f,%s,%.3f,%lld,%s,%.3f,%s,%lld,%s\n",
              static_cast<long long>(row.satnum), field(row.name).c_str(), stamp(e.acquisition.time).c_str(),
              e.acquisition.azimuth, stamp(e.culmination.time).c_str(), e.culmination.azimuth,
              e.culmination.elevation, stamp(e.loss.time).c_str(), e.loss.azimuth,
              static_cast<long long>(e.loss.time - e.acquisition.time), field(row.note).c_str(),
              row.pass.sunElevation, std::string(search::lightName(row.pass.light)).c_str(),
              static_cast<long long>(row.pass.sunlitSeconds), row.pass.visible ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: search_example CATALOGUE LAT_DEG LON_DEG ALT_M START HOURS\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot open\n", argv[1]);
    return 2;
  }
  std::vector<search::Target> targets;
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
    satellite::Result<search::Target> target = search::searchTarget(item);
    if (target.ok())
      targets.push_back(std::move(target.value));
    else
      std::fprintf(stderr, "%s:%zu: skipped %s: %s\n", argv[1], item.line, item.label().c_str(),
                   target.error.c_str());
  });
  const satellite::Observer observer =
      search::makeObserver(std::atof(argv[2]), std::atof(argv[3]), std::atof(argv[4]));
  const search::Span span = search::spanOfHours(std::atoll(argv[5]), std::atof(argv[6]));
  search::CatalogueSettings settings;
  settings.threads = 2;
  search::CatalogueSinks sinks;
  // Each window's rows as it is done, in output order: the rows of one window at most are held.
  sinks.rows = [](std::vector<search::PassRow>&& rows) {
    for (const search::PassRow& row : rows) print(row);
  };
  sinks.failure = [&](const search::TargetFailure& f) {
    std::fprintf(stderr, "%s: propagation failed at %s: %s\n", targets[f.target].name.c_str(),
                 stamp(f.time).c_str(), f.reason.c_str());
  };
  search::searchCatalogue(targets, observer, span, settings, sinks);
  return 0;
}
