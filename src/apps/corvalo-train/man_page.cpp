// Writes a trainer's man page: the template (argument 1) with the options and exit
// statuses of this build profile filled in, to the file named by argument 2.
#include <fstream>
#include <sstream>

#include "apps/corvalo-train/usage.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) return 1;
  std::ofstream out(argv[2], std::ios::binary);
  out << corvalo::manPage(text.str());
  return out.good() ? 0 : 1;
}
