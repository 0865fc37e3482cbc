// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The core's two design actions for the web page, as a plain C interface of
// the WebAssembly module (quorvel-core.js / quorvel-core.wasm).
//
// The page passes every text as bytes with a length, never as a
// NUL-terminated string: a field may hold any byte the user typed.
//
// Use, from the page:
//   1. data = quorvel_buffer(total): room for `total` bytes in the module's
//      memory, valid until the next call of quorvel_buffer; sizes =
//      quorvel_sizes(): room for kPieces 32-bit byte counts.
//   2. Write there, one after the other, the pieces of one request:
//        the command's id (form::kButtonBindings[].id: "calculate",
//        "suggest"), the decimal separator (UTF-8), then the nine field
//        texts (UTF-8) in the order of form::kFieldBindings;
//      and each piece's length in bytes in sizes[0..kPieces).
//   3. quorvel_act(): 0 when the action wrote its results, 1 when it refused
//      with a message, -1 for an id that names no design action.
//   4. The answer: quorvel_answer_count() pieces, each at
//      quorvel_answer_data(i) with quorvel_answer_size(i) bytes, valid until
//      the next quorvel_act: the message alone (1), or the new texts of the
//      action's result fields in the order of ButtonBinding::Results() (0),
//      the order a screen reader announces them in.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "field_bindings.h"

namespace {

using quorvel::FieldTexts;
using quorvel::form::ButtonBinding;
using quorvel::form::FieldBinding;
using quorvel::form::kButtonBindings;
using quorvel::form::kFieldBindings;

// The command, the separator, the nine field texts.
constexpr std::size_t kPieces = 2 + kFieldBindings.size();

std::vector<char> request;
std::uint32_t sizes[kPieces];
std::vector<std::string> answer;

const ButtonBinding* FindAction(std::string_view id) {
  for (const ButtonBinding& binding : kButtonBindings) {
    if (binding.action != nullptr && id == binding.id) return &binding;
  }
  return nullptr;
}

std::string_view FieldText(const FieldTexts& texts, std::string_view name) {
  for (const FieldBinding& field : kFieldBindings) {
    if (name == field.name) return texts.*field.member;
  }
  return {};
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE char* quorvel_buffer(std::size_t bytes) {
  request.resize(bytes);
  return request.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t* quorvel_sizes() { return sizes; }

EMSCRIPTEN_KEEPALIVE int quorvel_act() {
  answer.clear();
  std::string_view pieces[kPieces];
  std::size_t at = 0;
  for (std::size_t i = 0; i < kPieces; ++i) {
    const std::size_t size = sizes[i];
    if (size > request.size() - at) return -1;
    pieces[i] = std::string_view(request.data() + at, size);
    at += size;
  }
  const ButtonBinding* binding = FindAction(pieces[0]);
  if (binding == nullptr) return -1;
  FieldTexts texts;
  for (std::size_t i = 0; i < kFieldBindings.size(); ++i) {
    texts.*kFieldBindings[i].member = std::string(pieces[2 + i]);
  }
  const quorvel::Message message = binding->action(texts, pieces[1]);
  if (message) {
    answer.emplace_back(*message);
    return 1;
  }
  for (const char* name : binding->Results()) answer.emplace_back(FieldText(texts, name));
  return 0;
}

EMSCRIPTEN_KEEPALIVE std::size_t quorvel_answer_count() { return answer.size(); }

EMSCRIPTEN_KEEPALIVE const char* quorvel_answer_data(std::size_t index) {
  return index < answer.size() ? answer[index].data() : nullptr;
}

EMSCRIPTEN_KEEPALIVE std::size_t quorvel_answer_size(std::size_t index) {
  return index < answer.size() ? answer[index].size() : 0;
}

}  // extern "C"
