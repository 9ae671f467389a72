#pragma once
// Points QSettings (the program's preferences and the file dialog's history) at a fresh
// folder for this test process: a test neither reads nor changes the user's settings,
// and every run starts as a first start.
#include <QSettings>
#include <QTemporaryDir>

namespace corvalo {

inline void useScratchSettings() {
  static QTemporaryDir dir;  // removed at exit
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
  QSettings().clear();
}

}  // namespace corvalo
