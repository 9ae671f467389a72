// Writes corvalo-predict's man page, from the table its --help is written from, to the
// file named by the argument.
#include <fstream>

#include "apps/corvalo-predict/options.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ofstream out(argv[1], std::ios::binary);
  out << corvalo::predict::manPage();
  return out.good() ? 0 : 1;
}
