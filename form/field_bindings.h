// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the window's controls mean to the program, beside their look in the
// control table: which control holds which of the nine field texts, which
// of them are results, what "Azzera" empties, and what each button runs.
// Free of any toolkit: the desktop window and the web page both follow it.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/design.h"

namespace quorvel::form {

// Which FieldTexts member each field of the window holds.
struct FieldBinding {
  const char* name;  // the control in kControls
  std::string FieldTexts::*member;
  bool result;          // written by an action, never typed
  bool clearedByReset;  // "Azzera" empties it; the suggestion in Label28 survives
};

// In the order "Azzera" empties them.
inline constexpr std::array<FieldBinding, 9> kFieldBindings{{
    {"Text1", &FieldTexts::text1, false, true},
    {"Text2", &FieldTexts::text2, false, true},
    {"Text3", &FieldTexts::text3, false, true},
    {"Text4", &FieldTexts::text4, false, true},
    {"Text5", &FieldTexts::text5, false, true},
    {"Label13", &FieldTexts::label13, true, true},
    {"Label19", &FieldTexts::label19, true, true},
    {"Label22", &FieldTexts::label22, true, true},
    {"Label28", &FieldTexts::label28, true, false},
}};

// What a push button runs.
enum class Command {
  Calculate,  // "Calcola": quorvel::Calculate
  Suggest,    // "R suggerita": quorvel::Suggest
  Reset,      // "Azzera": empties the fields that clearedByReset marks
  Quit        // "Esci": ends the program
};

using DesignAction = Message (*)(FieldTexts&, std::string_view decimalSeparator);

struct ButtonBinding {
  const char* name;  // the button in kControls
  Command command;
  const char* id;       // the command's name where a program needs one: "calculate"...
  DesignAction action;  // Calculate and Suggest; nullptr for the others
  // The result fields the action writes, in the order a screen reader
  // announces them (each one's accessible description, then its text).
  std::array<const char*, 3> results;
  std::size_t resultCount;

  std::span<const char* const> Results() const { return {results.data(), resultCount}; }
};

inline constexpr std::array<ButtonBinding, 4> kButtonBindings{{
    {"Command1", Command::Calculate, "calculate", &Calculate, {"Label13", "Label19", "Label22"}, 3},
    {"Command4", Command::Suggest, "suggest", &Suggest, {"Label28", nullptr, nullptr}, 1},
    {"Command2", Command::Reset, "reset", nullptr, {nullptr, nullptr, nullptr}, 0},
    {"Command3", Command::Quit, "quit", nullptr, {nullptr, nullptr, nullptr}, 0},
}};

}  // namespace quorvel::form
