// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the four buttons of Form1 run, and the message box.
#pragma once

#include <QString>
#include <string>

#include "field_bindings.h"

class QWidget;

namespace quorvel::ui {

class Form1;

// The decimal separator of the user's number settings (QLocale::system()),
// UTF-8, read at every call.
std::string DecimalSeparator();

// "Calcola" and "R suggerita": runs the button's design action on the
// window's texts, then writes its results and announces them to a screen
// reader (form::Announcement: each result's description and value, in the
// binding's order), or shows its one message with ShowMessage.
void RunAction(Form1& form, const form::ButtonBinding& button);

// ShowMessage: a box modal to parent's window, with the title "Quorvel", the
// text, one button "OK" (in any language) and no icon; OK, Enter, Esc and
// the close box dismiss it, and it deletes itself then. Returns as soon as
// the box is shown: the window takes no input until it is dismissed.
void ShowMessage(QWidget* parent, const QString& text);

// "Esci": ends the program at once (EndProgram).
void QuitProgram();

}  // namespace quorvel::ui
