// The desktop program: the control panel on the Qt back end.
#include <QApplication>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/install/install_paths.h"
#include "core/settings/profile.h"
#include "ui/dialogs/help_text.h"
#include "ui/panel/command_line.h"
#include "ui/panel/panel.h"
#include "ui/platform/qt/qt_platform.h"

int main(int argc, char** argv) {
  const std::string name = std::filesystem::path(argv[0]).filename().string();
  // --version and --help answer without a display, before the toolkit starts.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--version") {
      std::printf("%s %s\n", corvalo::profile.programTitle, corvalo::programVersion());
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(corvalo::programUsage(name.c_str()).c_str(), stdout);
      return 0;
    }
  }
  QApplication app(argc, argv);  // takes its own options (-platform, -style, ...) out of argv
  // The preferences live in ~/.config/Corvalo/Corvalo32.conf.
  QCoreApplication::setOrganizationName("Corvalo");
  QCoreApplication::setApplicationName(corvalo::profile.programTitle);
  std::string error;
  const auto options = corvalo::parseProgramOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "%s: %s\n\n%s", name.c_str(), error.c_str(), corvalo::programUsage(name.c_str()).c_str());
    return 2;
  }
  // QApplication adopts the user's locale for the C library; the program's numbers are
  // always written and read with a point ("0.1" in fields and files alike).
  std::setlocale(LC_ALL, "C");
  // Saving the network later writes to this name: make it independent of the folder.
  std::string networkFile = options->networkFile;
  if (!networkFile.empty()) networkFile = std::filesystem::absolute(networkFile).lexically_normal().string();
  corvalo::QtPlatform qt(corvalo::helpHtml());
  corvalo::setPlatform(&qt);
  const int status = corvalo::runProgram(networkFile);
  corvalo::setPlatform(nullptr);
  return status;
}
