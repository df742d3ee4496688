// SPDX-License-Identifier: MIT
#include "KIVShellWord.h"

#include <algorithm>

namespace {

bool IsPlain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
           c == '_' || c == '+' || c == '-';
}

}  // namespace

std::string KIV_ShellWord(const std::string& text) {
    if (!text.empty() && std::all_of(text.begin(), text.end(), IsPlain)) return text;
    // Inside single quotes only the quote itself needs care: close, escape it, reopen.
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
