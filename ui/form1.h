// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Form1: the program's one window, built from the control table.
#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

#include "quorvel/design.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel::ui {
class Announcer;
}

namespace quorvel::ui {

class Form1 : public QWidget {
  Q_OBJECT

 public:
  explicit Form1(QWidget* parent = nullptr);

  // The control of the table with this name ("Text1", "Label3(2)"...).
  QWidget* control(const QString& name) const;

  // The nine field texts as they stand, and the writing of results back:
  // only a result field whose text differs is set.
  FieldTexts fieldTexts() const;
  void showResults(const FieldTexts& texts);

  // Has a screen reader speak `text` at once, the focus staying where it is.
  void announce(const QString& text);

  // Empties Text1..Text5, Label13, Label19, Label22, in this order; Label28
  // keeps the suggestion.
  void ResetFields();

 protected:
  // Closing from the frame ends the program as "Esci" does.
  void closeEvent(QCloseEvent* event) override;

 private:
  QHash<QString, QWidget*> controls_;
  Announcer* announcer_;
};

}  // namespace quorvel::ui
