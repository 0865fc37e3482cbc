// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app.h"
#include "running.h"

int main(int argc, char* argv[]) {
  // Held until the program ends, so that the installer sees it running.
  const quorvel::ui::RunningMark running;
  return quorvel::ui::RunProgram(argc, argv);
}
