// SPDX-License-Identifier: MIT
// Tests that must not reach the machine's own network run in a namespace of
// their own; this tells whether the process got one.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// True once main has moved the process into a fresh network namespace.
extern bool KIVIsolated;

// Moves the calling process into a fresh network namespace with the
// loopback interface up. False when the system allows neither a plain nor a
// user-owned network namespace.
bool KIVIsolate();

// Runs `body` in a child process with a network namespace of its own, set up
// by the `ip -batch` commands `links`; the namespace and its links end with
// the child. `body` writes what it finds to `out` and returns whether it
// could look. True when the child got that far; *output holds its writing.
bool KIVInFreshNamespace(const std::string& links, const std::function<bool(FILE* out)>& body, std::string* output);
