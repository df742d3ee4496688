// SPDX-License-Identifier: MIT
// KIV_ExecuteCommand against a scripted helper.
#include "HelperChannel.h"

namespace {

// Builds one command block for a system and a scripted answer that differs from it only in result,
// parameter and the second controller's name, so a test can tell whether the client took the
// answer whole.
class Command : public HelperChannel {
protected:
    void SetUp() override {
        HelperChannel::SetUp();
        // Zeroed first because the tests compare whole blocks with memcmp, unused bytes included.
        memset(&block_, 0, sizeof(block_));
        block_.System = MakeSystem(0x00C0FFEE, "target");
        block_.System.Controller[0].ConfiguredIP.IPAddress[0] = 192;
        block_.Command = KIV_CMD_SET_IP;
        block_.Result = KIV_RESULT_NOT_SENT;
        // The answer starts as a copy of the block, so only the three fields set below tell them
        // apart.
        answer_ = block_;
        answer_.Result = KIV_RESULT_PASSWORD;
        answer_.Parameter = 0x0301;
        snprintf(answer_.System.Controller[1].ControllerName, 64, "%s", "written by the helper");
    }

    KIV_COMMAND_BLOCK block_;
    KIV_COMMAND_BLOCK answer_;
};

TEST_F(Command, RoundTripSendsTheBlockAndTakesTheAnswerWhole) {
    SendHeader(RESPONSE_COMMAND_COMPLETE, sizeof(answer_));
    SendBytes(&answer_, sizeof(answer_));
    // Copied before the call, because KIV_ExecuteCommand overwrites the block with the helper's
    // answer.
    const KIV_COMMAND_BLOCK sent = block_;

    EXPECT_TRUE(KIV_ExecuteCommand(&block_));
    EXPECT_EQ(memcmp(&block_, &answer_, sizeof(block_)), 0);

    // The answer was scripted before the call; what the client sent is checked only afterwards: a
    // COMMAND_EXECUTE header with the block's size, then the block as it stood before the call.
    ExpectRequest(COMMAND_EXECUTE, sizeof(KIV_COMMAND_BLOCK));
    KIV_COMMAND_BLOCK received;
    ASSERT_TRUE(ReceiveFromClient(&received, sizeof(received)));
    EXPECT_EQ(memcmp(&received, &sent, sizeof(sent)), 0);
}

TEST_F(Command, AnswerLengthFieldIsNotNeeded) {
    // The header announces no payload, yet the client still reads a whole block and takes its
    // result.
    SendHeader(RESPONSE_COMMAND_COMPLETE, 0);
    SendBytes(&answer_, sizeof(answer_));
    EXPECT_TRUE(KIV_ExecuteCommand(&block_));
    EXPECT_EQ(block_.Result, KIV_RESULT_PASSWORD);
}

// A named script that the helper end plays before the command is executed.
struct BrokenAnswer {
    const char* name;
    void (*script)(HelperChannel& helper, const KIV_COMMAND_BLOCK& answer);
};

class CommandBroken : public Command, public ::testing::WithParamInterface<BrokenAnswer> {};

const BrokenAnswer kBrokenAnswers[] = {
    {"connection_closed", [](HelperChannel& h, const KIV_COMMAND_BLOCK&) { h.EndConnection(); }},
    {"connection_ends_mid_header",
     [](HelperChannel& h, const KIV_COMMAND_BLOCK&) {
         // Five zero bytes, fewer than a header, then the connection closes.
         u8 bytes[5] = {};
         h.SendBytes(bytes, sizeof(bytes));
         h.EndConnection();
     }},
    {"bad_cookie",
     [](HelperChannel& h, const KIV_COMMAND_BLOCK& answer) {
         // A cookie other than KIV_MESSAGE_COOKIE, with an otherwise complete answer.
         h.SendHeader(RESPONSE_COMMAND_COMPLETE, sizeof(answer), 0x12345678u);
         h.SendBytes(&answer, sizeof(answer));
     }},
    {"progress_instead_of_completion",
     [](HelperChannel& h, const KIV_COMMAND_BLOCK& answer) {
         h.SendHeader(RESPONSE_PROGRESS, sizeof(answer));
         h.SendBytes(&answer, sizeof(answer));
     }},
    {"short_block_then_closed",
     [](HelperChannel& h, const KIV_COMMAND_BLOCK& answer) {
         h.SendHeader(RESPONSE_COMMAND_COMPLETE, sizeof(answer));
         h.SendBytes(&answer, 1000);
         h.EndConnection();
     }},
};

TEST_P(CommandBroken, ReturnsFalse) {
    GetParam().script(*this, answer_);
    EXPECT_FALSE(KIV_ExecuteCommand(&block_));
    EXPECT_FALSE(KIV_ExecuteCommand(&block_)) << "a later command must not succeed either";
}

INSTANTIATE_TEST_SUITE_P(Answers, CommandBroken, ::testing::ValuesIn(kBrokenAnswers),
                         [](const ::testing::TestParamInfo<BrokenAnswer>& testInfo) { return testInfo.param.name; });

TEST_F(Command, WithoutConnectionReturnsFalse) {
    // Ends the client's connection, so the command has no helper to go to.
    KIV_Cleanup();
    EXPECT_FALSE(KIV_ExecuteCommand(&block_));
}

}  // namespace
