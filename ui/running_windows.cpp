// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "running.h"

#include <windows.h>

namespace quorvel::ui {

// The installer's quorvel.nsi.in opens the same name.
RunningMark::RunningMark() : handle_(CreateMutexW(nullptr, FALSE, L"Local\\" QUORVEL_APP_ID)) {}

RunningMark::~RunningMark() {
  if (handle_) CloseHandle(handle_);
}

}  // namespace quorvel::ui
