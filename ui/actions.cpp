// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "actions.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include "form1.h"
#include "quorvel/design.h"

namespace quorvel::ui {
namespace {

using Action = Message (*)(FieldTexts&, std::string_view);

void Run(Form1& form, Action action) {
  FieldTexts texts = form.fieldTexts();
  const Message message = action(texts, DecimalSeparator());
  if (message) {
    ShowMessage(&form, QString::fromUtf8(message->data(), static_cast<qsizetype>(message->size())));
  } else {
    form.showResults(texts);
  }
}

}  // namespace

std::string DecimalSeparator() { return QLocale::system().decimalPoint().toStdString(); }

void RunCalculate(Form1& form) { Run(form, &Calculate); }
void RunSuggest(Form1& form) { Run(form, &Suggest); }

void ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(parent);
  box.setObjectName(QStringLiteral("ShowMessage"));
  box.setWindowTitle(QStringLiteral("Quorvel"));
  box.setText(text);
  box.setTextFormat(Qt::PlainText);
  box.setIcon(QMessageBox::NoIcon);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}

void QuitProgram() { QCoreApplication::exit(0); }

}  // namespace quorvel::ui
