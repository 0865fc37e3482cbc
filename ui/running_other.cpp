// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "running.h"

namespace quorvel::ui {

// Only the Windows installer looks for a running program.
RunningMark::RunningMark() = default;
RunningMark::~RunningMark() = default;

}  // namespace quorvel::ui
