// SPDX-License-Identifier: MIT
// Replays every fuzz corpus through its target's body, so that what the
// fuzzers once found stays fixed under any compiler; then many cut and
// mutated variants of the received-frame corpus through the frame check, the
// parser and a whole scan, and bogus command blocks through the command
// path. The sanitizers watch for any read outside a buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "FakeWire.h"
#include "FuzzTargets.h"
#include "KIVHelper.h"
#include "ResponseChannel.h"

namespace {

// The file name labels failures in the corpus test.
struct CorpusFile {
    std::string name;
    Bytes bytes;
};

// Lists the named directory under KIV_FUZZ_CORPORA and sorts it by path, so files come in the same
// order whatever order the directory lists them. A missing directory makes directory_iterator
// throw, which fails the test.
std::vector<CorpusFile> CorpusFiles(const std::string& corpus) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KIV_FUZZ_CORPORA) + "/" + corpus))
        paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<CorpusFile> files;
    for (const auto& path : paths) {
        std::ifstream file(path, std::ios::binary);
        files.push_back(
            {path.filename().string(), Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())});
    }
    return files;
}

// Only the received-frame corpus, without its names, for the tests that cut and mutate frames.
std::vector<Bytes> Corpus() {
    std::vector<Bytes> corpus;
    for (CorpusFile& file : CorpusFiles("vldp_reply")) corpus.push_back(std::move(file.bytes));
    return corpus;
}

struct Target {
    const char* corpus;
    bool (*body)(const uint8_t* data, size_t size);
};

// Each corpus directory paired with the body its fuzzer runs; the test below replays each
// directory through its own body.
const Target kTargets[] = {
    {"vldp_reply", KIVFuzzReplyFrame},          {"scan_frames", KIVFuzzScanFrames},
    {"helper_requests", KIVFuzzHelperRequests}, {"client_answers", KIVFuzzClientAnswers},
    {"model_address", KIVFuzzAddressText},
};

// Each file whole, and cut short where a reader is most likely to trip: one
// byte early, and half way.
TEST(FuzzCorpora, EveryInputKeepsItsTargetsRules) {
    for (const Target& target : kTargets) {
        SCOPED_TRACE(target.corpus);
        std::vector<CorpusFile> files = CorpusFiles(target.corpus);
        // An empty or missing corpus would let a target pass without running a single input.
        EXPECT_FALSE(files.empty());
        for (const CorpusFile& file : files) {
            const Bytes& bytes = file.bytes;
            EXPECT_TRUE(target.body(bytes.data(), bytes.size())) << file.name;
            // An empty file has no shorter cut, and size - 1 would wrap around to a huge length.
            if (bytes.empty()) continue;
            EXPECT_TRUE(target.body(bytes.data(), bytes.size() - 1)) << file.name << " less its last byte";
            // For a one-byte file both cuts are zero bytes long; for 10 bytes they are 9 and 5.
            EXPECT_TRUE(target.body(bytes.data(), bytes.size() / 2)) << file.name << " cut in half";
        }
    }
}

// One to four random edits of the kinds that break parsers: flipped bits,
// odd bytes, lengths that lie, cut or stretched frames.
Bytes Mutate(Bytes frame, std::mt19937& random) {
    // Between 1 and 4 edits.
    int edits = 1 + int(random() % 4);
    for (int i = 0; i < edits; ++i) {
        // An empty frame takes position 0, so the modulo never divides by zero and insert and
        // resize at 0 stay valid.
        size_t at = frame.empty() ? 0 : random() % frame.size();
        switch (random() % 8) {
        case 0:
            if (!frame.empty()) frame[at] ^= u8(1u << (random() % 8));
            break;
        case 1:
            if (!frame.empty()) frame[at] = u8(random());
            break;
        case 2:
            if (!frame.empty()) frame[at] = random() % 2 ? 0x00 : 0xFF;
            break;
        // Inserts 1 to 8 copies of one random byte before position at.
        case 3: frame.insert(frame.begin() + long(at), size_t(1 + random() % 8), u8(random())); break;
        case 4:
            if (!frame.empty())
                frame.erase(frame.begin() + long(at),
                            frame.begin() + long(std::min(frame.size(), at + 1 + random() % 8)));
            break;
        // at is below the size, so this always shortens a non-empty frame; an empty frame stays
        // empty.
        case 5: frame.resize(at); break;
        case 6:  // an option length that claims more than is there
            // The index is 36 plus a value from 0 to size - 37, so it always falls inside the
            // frame. For a 40-byte frame it lands on 36 to 39. The value written lies in 200 to
            // 255.
            if (frame.size() > 36) frame[35 + random() % (frame.size() - 36) + 1] = u8(200 + random() % 56);
            break;
        // Case 7 appends 0 to 63 copies of one random byte.
        default: frame.resize(frame.size() + random() % 64, u8(random())); break;
        }
    }
    // No variant is longer than 1500 bytes.
    if (frame.size() > 1500) frame.resize(1500);
    return frame;
}

TEST(ReplyCorpus, EveryFileAndItsVariantsPassCheckAndParser) {
    std::vector<Bytes> corpus = Corpus();
    ASSERT_GE(corpus.size(), 10u);
    // A fixed seed gives the same variants on every run, so a failing variant index can be
    // replayed.
    std::mt19937 random(20261215);
    for (size_t f = 0; f < corpus.size(); ++f) {
        const Bytes& seed = corpus[f];
        EXPECT_TRUE(KIVFuzzReplyFrame(seed.data(), seed.size())) << "file " << f;
        // Every prefix shorter than the file, from zero bytes up.
        for (size_t cut = 0; cut < seed.size(); ++cut)
            EXPECT_TRUE(KIVFuzzReplyFrame(seed.data(), cut)) << "file " << f << " cut to " << cut;
        for (int i = 0; i < 500; ++i) {
            Bytes variant = Mutate(seed, random);
            EXPECT_TRUE(KIVFuzzReplyFrame(variant.data(), variant.size())) << "file " << f << " variant " << i;
        }
    }
}

// A bounded version of the fuzz body's check, for fields whose sizes are passed by hand below.
bool Terminated(const char* text, size_t size) { return memchr(text, 0, size) != nullptr; }

TEST(ReplyCorpus, AScanTakesTheWholeCorpusAndItsVariants) {
    std::vector<Bytes> corpus = Corpus();
    std::mt19937 random(42);
    FakeWire wire;
    wire.addAdapter("eth0", {0x02, 0xAA, 0xAA, 0xAA, 0xAA, 0x01});
    // Only a sent frame of at least 24 bytes with 0x80 at offset 23 gets answers. For such a
    // frame, each corpus file arrives once plus 60 mutations of it, each after a random delay of 0
    // to 299 ms.
    wire.addController("eth0", [&](const Bytes& sent) {
        std::vector<WireReply> replies;
        if (sent.size() < 24 || sent[23] != 0x80) return replies;
        for (const Bytes& seed : corpus) {
            replies.push_back({int(random() % 300), seed});
            for (int i = 0; i < 60; ++i) replies.push_back({int(random() % 300), Mutate(seed, random)});
        }
        return replies;
    });
    ResponseChannel channel;
    // The captured text must be collected with GetCapturedStderr to end the capture, and it is
    // then thrown away.
    testing::internal::CaptureStderr();  // warnings by the hundred
    DiscoverSystems_Ethernet();
    testing::internal::GetCapturedStderr();
    std::vector<Response> responses = channel.finish();
    ASSERT_FALSE(responses.empty());
    EXPECT_EQ(responses.back().code, RESPONSE_SCAN_COMPLETE);
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(responses);
    // More than 10 of the frames have to become records.
    EXPECT_GT(systems.size(), 10u);
    for (const KIV_SYSTEM_INFORMATION& s : systems) {
        EXPECT_TRUE(Terminated(s.SystemName, 64) && Terminated(s.ProductName, 64) && Terminated(s.URL, 67));
        EXPECT_NE(s.SourceFlags & KIV_SOURCE_VLDP, 0u);
        for (const KIV_CONTROLLER_INFORMATION& c : s.Controller) {
            EXPECT_TRUE(Terminated(c.ControllerName, 64) && Terminated(c.Firmware, 16));
            // The reserved bytes are ORed together, so the test fails if any one of them is
            // non-zero.
            EXPECT_EQ(c.Reserved1[0] | c.Reserved1[1] | c.Reserved2[0] | c.Reserved2[1] | c.Reserved2[2], 0);
        }
    }
}

TEST(CommandBlocks, BogusBlocksAreAnsweredWhole) {
    std::vector<Bytes> corpus = Corpus();
    std::mt19937 random(7);
    FakeWire wire;
    // The host adapter's address; the fuzz bodies use the same form.
    const Bytes host = {0x02, 0xAA, 0xAA, 0xAA, 0xAA, 0x01};
    wire.addAdapter("eth0", host);
    // Whatever is asked, the segment answers with corpus frames from the
    // addressed controller's address.
    wire.addController("eth0", [&](const Bytes& sent) {
        std::vector<WireReply> replies;
        for (int i = 0; i < 3; ++i) {
            Bytes frame = Mutate(corpus[random() % corpus.size()], random);
            // Copies the first 6 bytes of the request into bytes 6 to 11 of the reply. This needs
            // a reply of at least 12 bytes and a request of at least 6.
            if (frame.size() >= 12 && sent.size() >= 6) std::copy(sent.begin(), sent.begin() + 6, frame.begin() + 6);
            replies.push_back({int(random() % 250), frame});
        }
        return replies;
    });
    for (int i = 0; i < 300; ++i) {
        KIV_COMMAND_BLOCK block;
        u8* bytes = reinterpret_cast<u8*>(&block);
        // Every byte of the block starts random, reserved fields and texts included.
        for (size_t b = 0; b < sizeof(block); ++b) bytes[b] = u8(random());
        // Most blocks name the adapter, so that the requests go out.
        for (auto& c : block.System.Controller) {
            // Five bytes, so the name carries its NUL.
            if (random() % 4 != 0) memcpy(c.Adapter.Name, "eth0", 5);
            if (random() % 4 != 0) c.ControllerFlags |= KIV_SOURCE_VLDP;
        }
        // One block in four carries any 16-bit command; the rest carry a command from 1 to 5.
        block.Command = u16(random() % 4 == 0 ? random() : 1 + random() % 5);
        KIV_COMMAND_BLOCK before = block;

        ResponseChannel channel;
        ExecuteCommand_Ethernet(&block);
        std::vector<Response> responses = channel.finish();
        // Whatever the block holds, exactly one response comes back, and it is the whole block.
        ASSERT_EQ(responses.size(), 1u) << "block " << i;
        ASSERT_EQ(responses[0].payload.size(), sizeof(block));
        KIV_COMMAND_BLOCK back;
        memcpy(&back, responses[0].payload.data(), sizeof(back));
        EXPECT_TRUE(back.Result >= -1 && back.Result <= 2) << back.Result;
        // With Result put back, the memcmp shows that every other byte returned as it was sent.
        back.Result = before.Result;
        EXPECT_EQ(memcmp(&back, &before, sizeof(back)), 0) << "block " << i;
    }
    EXPECT_FALSE(wire.sent("eth0").empty());
    for (const Bytes& frame : wire.sent("eth0")) {
        // Each request sent is between 36 and 120 bytes long.
        EXPECT_GE(frame.size(), 19u + 17u);
        EXPECT_LE(frame.size(), 19u + 63u + 20u + 18u);
    }
}

}  // namespace
