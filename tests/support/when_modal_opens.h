#pragma once
// Plays the user of the next modal window (a file dialog, a message box) in a Qt test.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace corvalo::test {

// Runs `action` on the next modal window that opens.
inline void whenModalOpens(std::function<void(QWidget*)> action) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      action(modal);
    }
  });
  timer->start();
}

}  // namespace corvalo::test
