// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app.h"

int main(int argc, char* argv[]) { return quorvel::ui::RunProgram(argc, argv); }
