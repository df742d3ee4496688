// Tests that must not reach the machine's own network run in a namespace of
// their own; this tells whether the process got one.
#pragma once

// True once main has moved the process into a fresh network namespace.
extern bool KIVIsolated;

// Moves the calling process into a fresh network namespace with the
// loopback interface up. False when the system allows neither a plain nor a
// user-owned network namespace.
bool KIVIsolate();
