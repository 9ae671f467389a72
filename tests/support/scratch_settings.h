#pragma once
// Points QSettings (the program's preferences and the file dialog's history) at a fresh
// folder for this test process: a test neither reads nor changes the user's settings,
// and every run starts as a first start.
#include <QSettings>
#include <QString>

#include "temp_dir.h"

namespace corvalo::test {

inline void useScratchSettings() {
  static const TempDir dir;  // removed at exit
  const QString path = QString::fromStdString(dir.dir().string());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
  QSettings().clear();
}

}  // namespace corvalo::test
