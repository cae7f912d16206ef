/*
 * Reports whether widgets can be made. An existing Qt application counts only when it is a
 * QApplication; otherwise one is created on the first call and kept in statics until the process
 * ends.
 */
#include "ui/qt_application.h"

#include <QApplication>
#include <cstdlib>

namespace orvik::ui {

bool EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    // The last argument 0 keeps any value that is already set; this line runs only when no display
    // is configured at all.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  // QApplication keeps references to these for its whole life.
  static int argc = 1;
  static char name[] = "orvik";
  static char* argv[] = {name, nullptr};
  static QApplication application(argc, argv);
  return true;
}

}  // namespace orvik::ui
