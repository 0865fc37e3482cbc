// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The mark by which the Windows installer and uninstaller see that the
// program runs: a named mutex, "Local\org.quorvel.Quorvel" (the app id),
// created when the mark is made and held for its life, which is the
// program's (main() makes it). The setup opens it by that name
// (OpenMutexW): while it exists, the setup and the uninstaller change
// nothing. The mutex is never waited on; a second program running holds
// the same one, and Windows ends it with the last of them. Failure to
// create it is no failure of the program: it runs unmarked. On other
// systems the mark is nothing.
#pragma once

namespace quorvel::ui {

class RunningMark {
 public:
  RunningMark();
  ~RunningMark();
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;

 private:
  void* handle_ = nullptr;
};

}  // namespace quorvel::ui
