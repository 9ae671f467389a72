// The desktop program: the control panel on the Qt back end.
#include <QApplication>
#include <clocale>

#include "panel/panel.h"
#include "platform/qt/qt_platform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // QApplication adopts the user's locale for the C library; the program's numbers are
  // always written and read with a point ("0.1" in fields and files alike).
  std::setlocale(LC_ALL, "C");
  corvalo::QtPlatform qt;
  corvalo::setPlatform(&qt);
  const int status = corvalo::runProgram();
  corvalo::setPlatform(nullptr);
  return status;
}
