#pragma once
// Qt widgets for the controls of a dialog template, placed by dialog units.
#include <QFont>
#include <QRect>
#include <QWidget>

#include "ui/platform/templates.h"

namespace corvalo {

// The dialog font and its base units: x units are a quarter of the average character
// width, y units an eighth of the character height.
struct DialogMetrics {
  QFont font;
  int baseX;
  int baseY;
  QRect rect(int x, int y, int w, int h) const;
};

// The font for a template face and size. Faces of the original desktop that Linux lacks
// ("MS Sans Serif") map to a comparable sans serif.
DialogMetrics dialogMetrics(const char* face, int points);

// The widget of one control, placed at its template rectangle. Labels whose text would
// not fit grow to the right and downwards instead of clipping it.
QWidget* makeControl(const ControlTemplate& control, QWidget* parent, const DialogMetrics& m);

}  // namespace corvalo
