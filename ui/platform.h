// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The two things the window does differently on the desktop and in a web
// page. The build picks one implementation: platform_desktop.cpp (Debian,
// Windows) or platform_web.cpp (WebAssembly).
#pragma once

class QWidget;

namespace quorvel::ui {

// Shows the program's window. Desktop: a normal top-level window at its own
// size. Web: the window fills its screen, the page's canvas, which the page
// makes exactly the window's size (629 x 458 CSS pixels), with no frame.
void ShowProgramWindow(QWidget& window);

// Ends the program. Desktop: the event loop ends, then main() returns 0.
// Web: the event loop never returns there, so the runtime exits with
// status 0; the page is told through the module's onExit, takes the window
// away and says that the program was closed.
void EndProgram();

}  // namespace quorvel::ui
