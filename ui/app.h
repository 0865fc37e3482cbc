// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Start-up of the program, shared by main() and the start-up benchmark.
#pragma once

#include <functional>

namespace quorvel::ui {

class Form1;

// Creates the application with its default font, shows Form1 and runs the
// event loop until the program ends; returns the loop's exit code.
// `shown`, when given, is called with the window right after show().
int RunProgram(int argc, char* argv[], const std::function<void(Form1&)>& shown = {});

}  // namespace quorvel::ui
