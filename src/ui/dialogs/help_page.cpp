// Writes the program's help page to standard output: the build installs it beside the
// documentation, for reading without the program.
#include <cstdio>

#include "ui/dialogs/help_text.h"

int main() {
  const std::string html = corvalo::helpHtml();
  return std::fwrite(html.data(), 1, html.size(), stdout) == html.size() ? 0 : 1;
}
