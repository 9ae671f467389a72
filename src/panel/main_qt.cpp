// The desktop program: the control panel on the Qt back end.
#include <QApplication>

#include "panel/panel.h"
#include "platform/qt/qt_platform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  corvalo::QtPlatform qt;
  corvalo::setPlatform(&qt);
  const int status = corvalo::runProgram();
  corvalo::setPlatform(nullptr);
  return status;
}
