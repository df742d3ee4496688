// SPDX-License-Identifier: MIT
// Paths handed to a shell, or shown in a command the user is to paste.
#ifndef KIV_SHELL_WORD_H
#define KIV_SHELL_WORD_H

#include <string>

// `text` as one shell word: as it stands when it holds only characters that
// no shell reads specially, otherwise in single quotes.
std::string KIV_ShellWord(const std::string& text);

#endif
