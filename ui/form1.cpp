// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "form1.h"

#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>
#include <limits>
#include <vector>

#include "actions.h"
#include "announcer.h"
#include "control_table.h"
#include "field_bindings.h"
#include "fonts.h"
#include "images.h"

namespace quorvel::ui {
using namespace quorvel::form;
namespace {

// Builds the window's widgets from the rows of kControls and carries texts between them and
// FieldTexts by way of kFieldBindings. The constructor makes one widget a row and keeps it by name
// in controls_; what follows, from label buddies to button clicks, finds its widgets there through
// control(). The static casts on what control() returns rely on the tables agreeing: a binding
// marked as a result must name a label, any other field binding a line edit, and a button binding
// a push button.
QColor FillColour(Fill fill) {
  switch (fill) {
    case Fill::Red:
      return QColor(kWindowRed[0], kWindowRed[1], kWindowRed[2]);
    case Fill::White:
      return QColor(255, 255, 255);
    case Fill::LightBlue:
      return QColor(192, 192, 255);
    case Fill::Standard:
      // Standard has no colour of its own and gives an invalid QColor; MakeControl tests for it
      // first and leaves such a label unfilled.
      break;
  }
  return {};
}

Qt::Alignment Alignment(Align align) {
  switch (align) {
    case Align::Left:
      return Qt::AlignLeft | Qt::AlignTop;
    case Align::Center:
      return Qt::AlignHCenter | Qt::AlignTop;
    case Align::Right:
      return Qt::AlignRight | Qt::AlignVCenter;
  }
  // Reached only by a value outside the enumeration, since each enumerator returns above.
  return Qt::AlignLeft | Qt::AlignTop;
}

// Makes the widget of one row. The parent owns it, so it is not deleted by hand.
QWidget* MakeControl(const ControlRow& row, QWidget* parent) {
  const QString caption = QString::fromUtf8(row.caption);
  QWidget* widget = nullptr;
  switch (row.kind) {
    case Kind::Label:
    case Kind::Result:
    case Kind::Picture: {
      auto* label = new QLabel(parent);
      if (row.kind == Kind::Picture) {
        // Natural size, not scaled; sharp at a device pixel ratio of 2.
        label->setPixmap(SchematicPixmap(parent->devicePixelRatioF()));
      } else {
        label->setText(caption);
      }
      label->setAlignment(Alignment(row.align));
      label->setWordWrap(row.kind == Kind::Label);
      // By default QLabel guesses the format from the text and could take one with tags for rich
      // text; plain text shows every character as it stands.
      label->setTextFormat(Qt::PlainText);
      if (row.border) {
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
        label->setLineWidth(row.kind == Kind::Picture ? 2 : 1);
        // Two pixels between border and text, not Qt's default of an "x":
        // "330E+01" must show whole in the 50-pixel box of Label28.
        label->setIndent(2);
      }
      // Text and border are black, the fills fixed: the labels read the
      // same on any desktop, a dark one too, whose text colour is light.
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText, Qt::black);
      if (row.fill != Fill::Standard) {
        palette.setColor(QPalette::Window, FillColour(row.fill));
        // A label does not paint its Window colour unless told to; without this the parent's
        // background would show through.
        label->setAutoFillBackground(true);
      }
      label->setPalette(palette);
      widget = label;
      break;
    }
    case Kind::Field: {
      auto* field = new QLineEdit(caption, parent);
      field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // QLineEdit stops at 32767 characters by default and would cut a longer text.
      field->setMaxLength(std::numeric_limits<int>::max());
      widget = field;
      break;
    }
    case Kind::Button: {
      auto* button = new QPushButton(caption, parent);
      button->setAutoDefault(false);
      button->setDefault(false);
      widget = button;
      break;
    }
  }
  widget->setObjectName(QString::fromLatin1(row.name));
  // A row with no size keeps the application's default font, and its bold flag is then not read.
  if (row.points > 0) widget->setFont(WindowFont(row.points, row.bold));
  // A reach above 0 replaces the box's width. The table is in twips, 15 to a pixel: a width of 750
  // gives 50 pixels.
  const int width = row.reach > 0 ? row.reach : row.box.width;
  widget->setGeometry(Pixels(row.box.left), Pixels(row.box.top), Pixels(width),
                      Pixels(row.box.height));
  // Tab position 0 is a valid stop; only a negative one keeps the control out of the focus order.
  widget->setFocusPolicy(row.tab >= 0 ? Qt::StrongFocus : Qt::NoFocus);
  if (row.accessibleName) widget->setAccessibleName(QString::fromUtf8(row.accessibleName));
  if (row.accessibleDescription) {
    widget->setAccessibleDescription(QString::fromUtf8(row.accessibleDescription));
  }
  return widget;
}

}  // namespace

Form1::Form1(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Quorvel"));
  setWindowIcon(WindowIcon());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, FillColour(Fill::Red));
  setPalette(palette);
  setAutoFillBackground(true);

  for (const ControlRow& row : kControls) {
    controls_.insert(QString::fromLatin1(row.name), MakeControl(row, this));
  }
  // A symbol label names its field for assistive technology ("labelled
  // by"), and a screen reader speaks the label's name for the field: that
  // name is the field's meaning and unit, not the caption "RA=".
  for (const ControlRow& row : kControls) {
    // This needs a second pass, as a label's field may stand later in the table. The buddy must
    // name a row: control() gives null for an unknown name, and the field is dereferenced below.
    if (!row.buddy) continue;
    auto* label = static_cast<QLabel*>(control(QString::fromLatin1(row.name)));
    QWidget* field = control(QString::fromLatin1(row.buddy));
    label->setBuddy(field);
    label->setAccessibleName(field->accessibleName());
  }
  announcer_ = new Announcer(this);

  // Tab order: the focusable controls by their tab position, in a cycle.
  std::vector<const ControlRow*> stops;
  for (const ControlRow& row : kControls) {
    if (row.tab >= 0) stops.push_back(&row);
  }
  // Positions may have gaps, as only their order counts, but must differ: std::sort leaves the
  // order of equal ones unspecified.
  std::sort(stops.begin(), stops.end(),
            [](const ControlRow* a, const ControlRow* b) { return a->tab < b->tab; });
  // Each call puts the second widget right after the first, so the pairs run from the front: stops
  // A, B, C give (A, B), then (B, C). With fewer than two stops nothing is done.
  for (std::size_t i = 1; i < stops.size(); ++i) {
    setTabOrder(control(QString::fromLatin1(stops[i - 1]->name)),
                control(QString::fromLatin1(stops[i]->name)));
  }

  setGeometry(Pixels(kClientArea.left), Pixels(kClientArea.top), Pixels(kClientArea.width),
              Pixels(kClientArea.height));

  for (const ButtonBinding& binding : kButtonBindings) {
    auto* button = static_cast<QPushButton*>(control(QString::fromLatin1(binding.name)));
    switch (binding.command) {
      case Command::Calculate:
      case Command::Suggest:
        // The captured reference is to an element of kButtonBindings itself, not to a loop copy,
        // so it still holds when the click comes.
        connect(button, &QPushButton::clicked, this, [this, &binding] { RunAction(*this, binding); });
        break;
      case Command::Reset:
        connect(button, &QPushButton::clicked, this, &Form1::ResetFields);
        break;
      case Command::Quit:
        connect(button, &QPushButton::clicked, this, [] { QuitProgram(); });
        break;
    }
  }

  // The window is not shown yet: Qt remembers this widget and gives it the focus once the window
  // becomes active.
  control(QStringLiteral("Command4"))->setFocus(Qt::OtherFocusReason);
}

QWidget* Form1::control(const QString& name) const { return controls_.value(name, nullptr); }

// Reads entries and results alike, each into the member its binding points to, as UTF-8.
FieldTexts Form1::fieldTexts() const {
  FieldTexts texts;
  for (const FieldBinding& b : kFieldBindings) {
    QWidget* w = control(QString::fromLatin1(b.name));
    const QString text =
        b.result ? static_cast<QLabel*>(w)->text() : static_cast<QLineEdit*>(w)->text();
    texts.*b.member = text.toStdString();
  }
  return texts;
}

void Form1::showResults(const FieldTexts& texts) {
  for (const FieldBinding& b : kFieldBindings) {
    // The texts hold the entry fields too; skipping them leaves what the user typed untouched.
    if (!b.result) continue;
    auto* label = static_cast<QLabel*>(control(QString::fromLatin1(b.name)));
    const QString text = QString::fromStdString(texts.*b.member);
    if (label->text() != text) label->setText(text);
  }
}

void Form1::announce(const QString& text) { announcer_->announce(text); }

// Which fields are emptied, and in what order, comes from kFieldBindings alone.
void Form1::ResetFields() {
  for (const FieldBinding& b : kFieldBindings) {
    if (!b.clearedByReset) continue;
    QWidget* w = control(QString::fromLatin1(b.name));
    if (b.result) {
      static_cast<QLabel*>(w)->clear();
    } else {
      static_cast<QLineEdit*>(w)->clear();
    }
  }
}

void Form1::closeEvent(QCloseEvent* event) {
  event->accept();
  QuitProgram();
}

}  // namespace quorvel::ui
