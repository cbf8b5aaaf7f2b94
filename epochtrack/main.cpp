// epochtrack: look angles of a satellite for 45000 seconds from its element set's epoch.
#include <iostream>

#include "epochtrack/epochtrack.hpp"

int main() {
  return epochtrack::run(std::cerr);
}
