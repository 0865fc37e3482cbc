// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The program's own start-up, ended at its first painted Form1.
#include "app.h"
#include "first_paint.h"
#include "form1.h"

int main(int argc, char* argv[]) {
  return quorvel::ui::RunProgram(
      argc, argv, [](quorvel::ui::Form1& form) { form.installEventFilter(new FirstPaint(&form)); });
}
