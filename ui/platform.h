// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The two things the window does as its desktop wants them, in one
// implementation, platform_desktop.cpp, for Debian and Windows alike. (The
// web page is no Qt program: web/ draws it from the same control table.)
#pragma once

class QWidget;

namespace quorvel::ui {

// Shows the program's window: a normal top-level window at its own size.
void ShowProgramWindow(QWidget& window);

// Ends the program: the event loop ends, then main() returns 0.
void EndProgram();

}  // namespace quorvel::ui
