// SPDX-License-Identifier: MIT
// KIV_FindSystems_Ethernet and KIV_ScanSystems_Ethernet against a scripted helper.
#include <malloc.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "HelperChannel.h"

namespace {

struct ScanResult {
    KIV_SYSTEM_INFORMATION* systems = reinterpret_cast<KIV_SYSTEM_INFORMATION*>(1);  // must be overwritten
    unsigned long count = 99;
    ~ScanResult() {
        if (systems != reinterpret_cast<KIV_SYSTEM_INFORMATION*>(1)) free(systems);
    }
};

struct ProgressLog {
    std::vector<int> values;
    static bool Record(void* context, int value) {
        static_cast<ProgressLog*>(context)->values.push_back(value);
        return true;
    }
};

class Scan : public HelperChannel {
protected:
    // `strict`: through KIV_ScanSystems_Ethernet, which tells a broken scan apart.
    bool RunScan(ScanResult& result, ProgressLog* log = nullptr, int start = 0, int end = 100, bool strict = false) {
        auto* scan = strict ? KIV_ScanSystems_Ethernet : KIV_FindSystems_Ethernet;
        bool done = scan(&result.systems, &result.count, log ? &ProgressLog::Record : nullptr, log, start, end);
        if (helper_ >= 0) ExpectRequest(SCAN_ETHERNET, 0);
        return done;
    }

    void ExpectNothing(const ScanResult& result) {
        EXPECT_EQ(result.systems, nullptr);
        EXPECT_EQ(result.count, 0u);
    }
};

TEST_F(Scan, NothingFoundGivesNullAndZero) {
    SendHeader(RESPONSE_SCAN_COMPLETE, 0);
    ScanResult result;
    EXPECT_TRUE(RunScan(result));
    ExpectNothing(result);
}

TEST_F(Scan, AnEmptyNetworkIsACompleteScan) {
    SendHeader(RESPONSE_SCAN_COMPLETE, 0);
    ScanResult result;
    EXPECT_TRUE(RunScan(result, nullptr, 0, 100, true));
    ExpectNothing(result);
}

TEST_F(Scan, RecordsArriveInOneArrayInTheHelpersOrder) {
    const KIV_SYSTEM_INFORMATION sent[3] = {MakeSystem(0x30, "third-id-first"), MakeSystem(0x10, "b"),
                                            MakeSystem(0x20, "c")};
    SendProgress(0);
    SendProgress(50);
    for (const auto& system : sent) SendSystem(system);
    SendHeader(RESPONSE_SCAN_COMPLETE, 0);

    ScanResult result;
    EXPECT_TRUE(RunScan(result));
    ASSERT_EQ(result.count, 3u);
    ASSERT_NE(result.systems, nullptr);
    EXPECT_EQ(memcmp(result.systems, sent, sizeof(sent)), 0);
}

// Enough records to make the array grow many times: none is lost or moved
// out of order by growing, and the caller gets no spare room with them.
TEST_F(Scan, ThousandsOfRecordsArriveWholeInAnArrayOfTheirSize) {
    const unsigned long sent = 1025;  // one past a power of two: the most room to give back
    std::vector<KIV_SYSTEM_INFORMATION> systems;
    for (unsigned long i = 0; i < sent; ++i) systems.push_back(MakeSystem(u32(0x1000 + i), "many"));
    // More than the socket holds: the helper's side writes while the client reads.
    std::thread helper([&] {
        for (const auto& system : systems) SendSystem(system);
        SendHeader(RESPONSE_SCAN_COMPLETE, 0);
    });
    ScanResult result;
    const bool done = KIV_FindSystems_Ethernet(&result.systems, &result.count, nullptr, nullptr, 0, 100);
    helper.join();
    ExpectRequest(SCAN_ETHERNET, 0);
    EXPECT_TRUE(done);
    ASSERT_EQ(result.count, sent);
    EXPECT_EQ(memcmp(result.systems, systems.data(), sent * sizeof(KIV_SYSTEM_INFORMATION)), 0);
    EXPECT_LT(malloc_usable_size(result.systems), (sent + 64) * sizeof(KIV_SYSTEM_INFORMATION));
}

TEST_F(Scan, UnknownCodeWithoutPayloadIsPassedOver) {
    SendSystem(MakeSystem(1, "a"));
    SendHeader(0x8055, 0);
    SendHeader(0x0001, 0);
    SendSystem(MakeSystem(2, "b"));
    SendHeader(RESPONSE_SCAN_COMPLETE, 0);

    ScanResult result;
    EXPECT_TRUE(RunScan(result));
    ASSERT_EQ(result.count, 2u);
    EXPECT_EQ(result.systems[0].SystemID, 1u);
    EXPECT_EQ(result.systems[1].SystemID, 2u);
}

// Every broken answer ends the scan with nothing, also after good records,
// and nothing that was received leaks.
struct BrokenAnswer {
    const char* name;
    void (*script)(HelperChannel& helper);
};

class ScanBroken : public Scan, public ::testing::WithParamInterface<BrokenAnswer> {};

// clang-format off
const BrokenAnswer kBrokenAnswers[] = {
    {"record_size_1500",
     [](HelperChannel& h) {
         h.SendHeader(RESPONSE_NEW_SYSTEM, 1500);
         u8 bytes[1500] = {};
         h.SendBytes(bytes, sizeof(bytes));
         h.SendHeader(RESPONSE_SCAN_COMPLETE, 0);
     }},
    {"connection_ends_mid_record",
     [](HelperChannel& h) {
         h.SendHeader(RESPONSE_NEW_SYSTEM, sizeof(KIV_SYSTEM_INFORMATION));
         u8 bytes[700] = {};
         h.SendBytes(bytes, sizeof(bytes));
         h.EndConnection();
     }},
    {"connection_ends_mid_header",
     [](HelperChannel& h) {
         u8 bytes[5] = {};
         h.SendBytes(bytes, sizeof(bytes));
         h.EndConnection();
     }},
    {"connection_ends_without_completion", [](HelperChannel& h) { h.EndConnection(); }},
    {"bad_cookie",
     [](HelperChannel& h) {
         h.SendHeader(RESPONSE_SCAN_COMPLETE, 0, KIV_MESSAGE_COOKIE ^ 1u);
     }},
    {"progress_without_its_byte",
     [](HelperChannel& h) {
         h.SendHeader(RESPONSE_PROGRESS, 1);
         h.EndConnection();
     }},
    {"unknown_code_with_payload_read_as_garbage_header",
     [](HelperChannel& h) {
         h.SendHeader(0x8077, 8);
         u8 bytes[8] = {0xDE, 0xAD, 0xBE, 0xEF, 0x03, 0x80, 0, 0};
         h.SendBytes(bytes, sizeof(bytes));
         h.SendHeader(RESPONSE_SCAN_COMPLETE, 0);
     }},
};
// clang-format on

TEST_P(ScanBroken, EndsWithNothing) {
    SendSystem(MakeSystem(7, "received before the fault"));
    SendSystem(MakeSystem(8, "also received"));
    GetParam().script(*this);

    ScanResult result;
    EXPECT_TRUE(RunScan(result));
    ExpectNothing(result);
}

TEST_P(ScanBroken, IsToldApartFromAnEmptyNetwork) {
    SendSystem(MakeSystem(7, "received before the fault"));
    GetParam().script(*this);

    ScanResult result;
    EXPECT_FALSE(RunScan(result, nullptr, 0, 100, true));
    ExpectNothing(result);
}

INSTANTIATE_TEST_SUITE_P(Answers, ScanBroken, ::testing::ValuesIn(kBrokenAnswers),
                         [](const ::testing::TestParamInfo<BrokenAnswer>& testInfo) { return testInfo.param.name; });

TEST_F(Scan, AfterTheConnectionEndedEveryScanStopsAtOnce) {
    SendHeader(RESPONSE_NEW_SYSTEM, sizeof(KIV_SYSTEM_INFORMATION));
    EndConnection();
    ScanResult first, second;
    EXPECT_TRUE(KIV_FindSystems_Ethernet(&first.systems, &first.count, nullptr, nullptr, 0, 100));
    EXPECT_TRUE(KIV_FindSystems_Ethernet(&second.systems, &second.count, nullptr, nullptr, 0, 100));
    ExpectNothing(first);
    ExpectNothing(second);
}

// start, end, percentage from the helper, value the callback sees.
struct ProgressCase {
    int start, end;
    u8 percent;
    int expected;
};

class ScanProgress : public Scan, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ScanProgress, MapsThePercentageIntoTheCallersRange) {
    const ProgressCase& c = GetParam();
    SendProgress(c.percent);
    SendHeader(RESPONSE_SCAN_COMPLETE, 0);
    ProgressLog log;
    ScanResult result;
    EXPECT_TRUE(RunScan(result, &log, c.start, c.end));
    EXPECT_EQ(log.values, std::vector<int>{c.expected});
}

INSTANTIATE_TEST_SUITE_P(Values, ScanProgress,
                         ::testing::Values(ProgressCase{0, 100, 37, 37}, ProgressCase{20, 80, 50, 50},
                                           ProgressCase{50, 0, 3, 49},  // -150 / 100 truncates to -1
                                           ProgressCase{0, 100, 0, 0}, ProgressCase{0, 1000, 99, 990},
                                           // a wide range must not overflow on the way
                                           ProgressCase{-2000000000, 2000000000, 75, 1000000000},
                                           // a percentage past 100 stays inside the caller's range
                                           ProgressCase{10, 20, 255, 20}));

TEST_F(Scan, ProgressWithoutCallbackIsIgnored) {
    SendProgress(25);
    SendSystem(MakeSystem(3, "a"));
    SendHeader(RESPONSE_SCAN_COMPLETE, 0);
    ScanResult result;
    EXPECT_TRUE(RunScan(result));
    EXPECT_EQ(result.count, 1u);
}

// A helper that goes silent in the middle of a record must not hold the
// worker forever; what it sends late must not be taken for the next scan.
TEST_F(Scan, SilentHelperEndsTheScanAndTheConnection) {
    KIV_SetReceiveTimeout(KIVHelperToolSocket, 1);
    const KIV_SYSTEM_INFORMATION system = MakeSystem(4, "late");
    SendHeader(RESPONSE_NEW_SYSTEM, sizeof(system));
    SendBytes(&system, 100);

    ScanResult stalled;
    auto begun = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunScan(stalled));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(30));
    ExpectNothing(stalled);

    // The rest arrives late, if the closed connection still takes it at all.
    (void)send(helper_, reinterpret_cast<const u8*>(&system) + 100, sizeof(system) - 100, MSG_NOSIGNAL);
    ScanResult next;
    EXPECT_TRUE(KIV_FindSystems_Ethernet(&next.systems, &next.count, nullptr, nullptr, 0, 100));
    ExpectNothing(next);
}

TEST_F(Scan, TricklingHelperIsCutOffLikeASilentOne) {
    KIV_SetReceiveTimeout(KIVHelperToolSocket, 1);
    SendHeader(RESPONSE_NEW_SYSTEM, sizeof(KIV_SYSTEM_INFORMATION));
    // One byte every 200 ms for up to 8 s: each read gets a little, never all.
    std::thread trickle([fd = helper_] {
        u8 byte = 0;
        for (int i = 0; i < 40; ++i) {
            if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    ScanResult result;
    auto begun = std::chrono::steady_clock::now();
    EXPECT_TRUE(KIV_FindSystems_Ethernet(&result.systems, &result.count, nullptr, nullptr, 0, 100));
    auto waited = std::chrono::steady_clock::now() - begun;
    trickle.join();
    ExpectNothing(result);
    EXPECT_LT(waited, std::chrono::seconds(4)) << "the limit holds for the whole record, not for each piece";
}

}  // namespace
