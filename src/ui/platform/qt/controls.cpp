/*
 * Turns the entries of a dialog template into Qt widgets. dialogMetrics picks a font and measures
 * its base units, DialogMetrics::rect scales template coordinates by them, and makeControl builds,
 * places and enables one widget from both. The controls of one dialog need the same metrics, or
 * neighbours would no longer line up. Each widget is created as a child of the given parent, which
 * then owns it.
 */
#include "ui/platform/qt/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QValidator>

#include "ui/platform/qt/surface.h"

namespace corvalo {

// The right and bottom edges are scaled on their own and the size is the difference, so controls
// that touch in dialog units also touch in pixels. With baseX 7, x 1 and w 3, left is 7 / 4 = 1
// and the right edge 28 / 4 = 7, a width of 6; scaling w alone would give 5 and leave a gap before
// a control at x 4.
QRect DialogMetrics::rect(int x, int y, int w, int h) const {
  const int left = x * baseX / 4, top = y * baseY / 8;
  return QRect(left, top, (x + w) * baseX / 4 - left, (y + h) * baseY / 8 - top);
}

// A null or empty face takes the substitute family too, and a size of zero or less becomes 8
// points.
DialogMetrics dialogMetrics(const char* face, int points) {
  QString family = face ? QString::fromLatin1(face) : QString();
  if (family.isEmpty() || family == "MS Sans Serif" || family == "MS Shell Dlg" || family == "System")
    family = "DejaVu Sans";
  QFont font(family);
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(points > 0 ? points : 8);
  const QFontMetrics fm(font);
  // The average width of the 52 letters, rounded, as the original desktop measures it.
  const QString letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // Adding half of 52 rounds to the nearest pixel: an advance of 390 gives 416 / 52 = 8, while 389
  // gives 7.
  const int width = (fm.horizontalAdvance(letters) + 26) / 52;
  return DialogMetrics{font, std::max(1, width), std::max(1, fm.height())};
}

namespace {

// Refuses a keystroke or a paste after which the text could no longer become a number.
class NumberValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  // Intermediate is never returned, so a field that counts as acceptable may still hold only the
  // start of a number.
  State validate(QString& input, int&) const override {
    return canFormNumber(input.toStdString()) ? Acceptable : Invalid;
  }
};

QFrame* line(QWidget* parent, QFrame::Shape shape) {
  auto* f = new QFrame(parent);
  f->setFrameShape(shape);
  f->setFrameShadow(QFrame::Sunken);
  return f;
}

// r is the caller's rectangle: it is enlarged here for a Label, while a Display keeps its template
// size.
QLabel* label(const ControlTemplate& c, QWidget* parent, const DialogMetrics& m, QRect& r) {
  auto* l = new QLabel(QString::fromLatin1(c.text ? c.text : ""), parent);
  l->setTextFormat(Qt::PlainText);
  l->setAlignment((c.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
  l->setWordWrap(c.h > 10 || (c.text && std::string_view(c.text).find('\n') != std::string_view::npos));
  if (c.kind == ControlKind::Label) {
    const QFontMetrics fm(m.font);
    // This measures with the text's own line breaks only, so a label that may wrap still widens to
    // its longest unwrapped line.
    const QSize need = fm.size(0, l->text());
    if (need.width() > r.width()) r.setWidth(need.width() + 1);
    if (need.height() > r.height()) r.setHeight(need.height());
  }
  return l;
}

}  // namespace

QWidget* makeControl(const ControlTemplate& c, QWidget* parent, const DialogMetrics& m) {
  QRect r = m.rect(c.x, c.y, c.w, c.h);
  const QString text = QString::fromLatin1(c.text ? c.text : "");
  QWidget* w = nullptr;
  // Each kind has to set w, because the common steps after the switch use it.
  switch (c.kind) {
    case ControlKind::Frame: {
      auto* g = new QGroupBox(text, parent);
      g->setFlat(false);
      w = g;
      break;
    }
    case ControlKind::ShadedPanel: {
      auto* f = new QFrame(parent);
      f->setFrameShape(QFrame::Panel);
      f->setFrameShadow(QFrame::Raised);
      w = f;
      break;
    }
    case ControlKind::SunkenDisplay: {
      auto* f = new QFrame(parent);
      f->setFrameShape(QFrame::Panel);
      f->setFrameShadow(QFrame::Sunken);
      w = f;
      break;
    }
    case ControlKind::Label:
    case ControlKind::Display: w = label(c, parent, m, r); break;
    case ControlKind::Edit: {
      auto* e = new QLineEdit(parent);
      e->setTextMargins(1, 0, 1, 0);
      // The line edit does not take ownership of a validator, so it is made the parent to delete
      // it.
      if (c.number) e->setValidator(new NumberValidator(e));
      w = e;
      break;
    }
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: {
      auto* b = new QPushButton(text, parent);
      // Qt makes buttons in a dialog auto-default, which would let a focused one take Enter from
      // the template's default button.
      b->setAutoDefault(false);
      b->setDefault(c.kind == ControlKind::DefaultPushButton);
      w = b;
      break;
    }
    case ControlKind::RadioButton: {
      auto* b = new QRadioButton(text, parent);
      b->setAutoExclusive(false);  // groups follow the template's group starts
      w = b;
      break;
    }
    case ControlKind::CheckBox: w = new QCheckBox(text, parent); break;
    case ControlKind::HorizontalLine: w = line(parent, QFrame::HLine); break;
    case ControlKind::VerticalBar: w = line(parent, QFrame::VLine); break;
    case ControlKind::Icon: {
      auto* l = new QLabel(parent);
      l->setPixmap(QIcon(":/corvalo/icons/orv32.png").pixmap(32, 32));
      l->setAlignment(Qt::AlignCenter);
      w = l;
      break;
    }
    case ControlKind::Preview: {
      auto* s = new Surface(parent, parent->palette().color(QPalette::Window));
      s->followPalette();
      w = s;
      break;
    }
    case ControlKind::TextView: {
      auto* t = new QPlainTextEdit(parent);
      t->setReadOnly(true);
      t->setLineWrapMode(QPlainTextEdit::NoWrap);
      w = t;
      break;
    }
    case ControlKind::ComboBox: w = new QComboBox(parent); break;
    case ControlKind::Table: {
      auto* t = new QTableWidget(parent);
      t->setEditTriggers(QAbstractItemView::NoEditTriggers);
      t->setSelectionBehavior(QAbstractItemView::SelectColumns);
      t->setSelectionMode(QAbstractItemView::SingleSelection);
      // Tab leaves the table; the arrow keys move between its columns.
      t->setTabKeyNavigation(false);
      t->setWordWrap(false);
      t->horizontalHeader()->setHighlightSections(true);
      // Rows of one line of text, as many as fit.
      t->verticalHeader()->setDefaultSectionSize(QFontMetrics(m.font).height() + 6);
      w = t;
      break;
    }
    case ControlKind::ProgressBar: {
      auto* p = new QProgressBar(parent);
      p->setRange(0, 1000);
      p->setValue(0);
      p->setTextVisible(false);
      w = p;
      break;
    }
  }
  w->setFont(m.font);
  if (c.kind == ControlKind::TextView) {
    // Columns of figures line up only in a fixed-pitch font.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // This relies on m.font being sized in points, as dialogMetrics does; a font sized in pixels
    // reports -1 here.
    fixed.setPointSizeF(m.font.pointSizeF());
    w->setFont(fixed);
  }
  // The geometry is set only now because label() may have enlarged r.
  w->setGeometry(r);
  w->setEnabled(!c.disabled);
  return w;
}

}  // namespace corvalo
