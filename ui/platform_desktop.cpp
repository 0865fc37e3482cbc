// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include <QCoreApplication>
#include <QWidget>

#include "platform.h"

namespace quorvel::ui {

void ShowProgramWindow(QWidget& window) { window.show(); }

void EndProgram() { QCoreApplication::exit(0); }

}  // namespace quorvel::ui
