// SPDX-License-Identifier: MIT
// Documents written over a file that others read while it changes (the node
// exporter's textfile collector, a monitoring agent, a spreadsheet open on
// the last export): whole or not at all.
#pragma once

#include <string>

// Why `path` cannot be written, in words that name the file or its
// directory, or the empty text when it can: asked before the scan, so that
// a mistyped path costs nothing.
std::string OutputPathProblem(const std::string& path);

// Writes `text` to a new file beside `path`, flushes it to the disk, makes
// it readable by everyone and renames it over `path`: a reader sees the old
// document or the new one, never a part. Returns the error number, 0 when
// written; nothing is left beside `path` either way.
int ReplaceFile(const std::string& path, const std::string& text);
