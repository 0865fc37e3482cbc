// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "actions.h"

#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include "announcement.h"
#include "form1.h"
#include "platform.h"
#include "quorvel/design.h"

namespace quorvel::ui {

std::string DecimalSeparator() { return QLocale::system().decimalPoint().toStdString(); }

void RunAction(Form1& form, const form::ButtonBinding& button) {
  FieldTexts texts = form.fieldTexts();
  const Message message = button.action(texts, DecimalSeparator());
  if (message) {
    ShowMessage(&form, QString::fromUtf8(message->data(), static_cast<qsizetype>(message->size())));
  } else {
    form.showResults(texts);
    form.announce(QString::fromStdString(form::Announcement(button, texts)));
  }
}

void ShowMessage(QWidget* parent, const QString& text) {
  // Opened, not exec()'d: a nested event loop cannot run in a web page
  // (the browser's own loop must get control back), and nothing waits for
  // the answer, which is always OK.
  auto* box = new QMessageBox(parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("ShowMessage"));
  box->setWindowTitle(QStringLiteral("Quorvel"));
  box->setText(text);
  box->setTextFormat(Qt::PlainText);
  box->setIcon(QMessageBox::NoIcon);
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  box->open();
}

void QuitProgram() { EndProgram(); }

}  // namespace quorvel::ui
