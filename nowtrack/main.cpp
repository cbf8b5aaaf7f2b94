// nowtrack: look angles of one satellite for the next 48 hours, from the files of the working
// directory. Takes no arguments.
#include <chrono>
#include <iostream>

#include "nowtrack/nowtrack.hpp"

int main() {
  return nowtrack::run(
      {}, [] { return std::chrono::system_clock::now(); }, std::cout);
}
