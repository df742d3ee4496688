// SPDX-License-Identifier: MIT
// A scripted helper on the other end of the control channel: the client's
// socket is one end of a socketpair, the test writes the helper's answers
// into the other end (before or after the client's call) and reads back what
// the client sent.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "KIVClientChannel.h"

class HelperChannel : public ::testing::Test {
public:
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        KIVHelperToolSocket = ends[0];
        helper_ = ends[1];
    }

    void TearDown() override {
        KIV_Cleanup();
        EndConnection();
    }

    void SendHeader(u16 code, u16 length, u32 cookie = KIV_MESSAGE_COOKIE) {
        KIV_MESSAGE_HEADER header;
        header.Cookie = cookie;
        header.Code = code;
        header.Length = length;
        SendBytes(&header, sizeof(header));
    }

    void SendBytes(const void* bytes, size_t length) {
        ASSERT_EQ(send(helper_, bytes, length, MSG_NOSIGNAL), ssize_t(length));
    }

    void SendSystem(const KIV_SYSTEM_INFORMATION& system) {
        SendHeader(RESPONSE_NEW_SYSTEM, sizeof(system));
        SendBytes(&system, sizeof(system));
    }

    void SendProgress(u8 percent) {
        SendHeader(RESPONSE_PROGRESS, 1);
        SendBytes(&percent, 1);
    }

    void EndConnection() {
        if (helper_ >= 0) close(helper_);
        helper_ = -1;
    }

    // Reads what the client sent, waiting at most a few seconds for it.
    bool ReceiveFromClient(void* bytes, size_t length) {
        pollfd waiting{helper_, POLLIN, 0};
        if (poll(&waiting, 1, 5000) != 1) return false;
        return recv(helper_, bytes, length, MSG_WAITALL) == ssize_t(length);
    }

    void ExpectRequest(u16 code, u16 length) {
        KIV_MESSAGE_HEADER header;
        ASSERT_TRUE(ReceiveFromClient(&header, sizeof(header)));
        EXPECT_EQ(header.Cookie, u32(KIV_MESSAGE_COOKIE));
        EXPECT_EQ(header.Code, code);
        EXPECT_EQ(header.Length, length);
    }

    static KIV_SYSTEM_INFORMATION MakeSystem(u32 id, const char* name) {
        KIV_SYSTEM_INFORMATION system;
        memset(&system, 0, sizeof(system));
        system.SystemID = id;
        snprintf(system.SystemName, sizeof(system.SystemName), "%s", name);
        system.Controller[0].SystemID = id;
        system.Controller[0].CurrentIP.IPAddress[0] = 10;
        system.Controller[0].CurrentIP.IPAddress[3] = u8(id);
        return system;
    }

    int helper_ = -1;
};
