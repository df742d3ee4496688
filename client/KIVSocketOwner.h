// SPDX-License-Identifier: MIT
// Who owns the other end of a loopback connection.
#pragma once

// Looks up, through the kernel's socket diagnostics, the owner of the TCP
// socket at the given IPv4 endpoints (network byte order), as seen from that
// socket: local is its own address, remote its peer. True when it was found.
bool KIV_LookupSocketOwner(unsigned int localAddress, unsigned short localPort, unsigned int remoteAddress,
                           unsigned short remotePort, unsigned int* uid);
