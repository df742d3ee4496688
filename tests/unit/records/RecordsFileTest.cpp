// SPDX-License-Identifier: MIT
// ReplaceFile: a collector reads the file while pellion-cli replaces it, and a
// spreadsheet may hold the window's last export open: each must see one whole
// document or the other, and find nothing else beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "RecordsFile.h"
#include "ScratchDirectory.h"

namespace fs = std::filesystem;

namespace {

// dir_ comes from ScratchDirectory; Entries lists its file names so a test can prove nothing but
// the target is left there.
class RecordsFile : public ScratchDirectory {
protected:
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
        return names;
    }
};

// A file that cannot be opened reads as an empty string, which Whole rejects, so a moment with no
// file counts as a partial read.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A document a reader can tell whole from cut: its length and a marker at
// each end, and large enough to need several writes.
std::string Document(int n) {
    // For n = 1 the body is 200097 bytes of 'b' and the header reads "begin 200097".
    std::string body(200000 + size_t(n) * 97, char('a' + n % 26));
    return "begin " + std::to_string(body.size()) + "\n" + body + "\nend\n";
}

bool Whole(const std::string& text) {
    const size_t newline = text.find('\n');
    if (text.compare(0, 6, "begin ") != 0 || newline == std::string::npos) return false;
    const size_t size = std::stoul(text.substr(6, newline - 6));
    // The size must equal the header line, the body the header names, and the five bytes of
    // "\nend\n"; a cut or appended document fails one of these.
    return text.size() == newline + 1 + size + 5 && text.compare(text.size() - 5, 5, "\nend\n") == 0;
}

TEST_F(RecordsFile, AReaderNeverSeesAPartOfTheDocumentAndNothingIsLeftBeside) {
    const std::string path = dir_ + "/pellion.prom";
    ASSERT_EQ(ReplaceFile(path, Document(0)), 0);
    // Shared with the reader thread, hence atomic.
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0}, partial{0};
    std::thread reader([&] {
        while (writing) {
            if (!Whole(Read(path))) ++partial;
            ++reads;
        }
    });
    // Fifty replacements while the reader loops; the first document is written before the reader
    // starts, so a missing file is never expected.
    for (int n = 1; n <= 50; ++n) ASSERT_EQ(ReplaceFile(path, Document(n)), 0);
    writing = false;
    reader.join();
    EXPECT_EQ(partial, 0) << "of " << reads << " reads";
    EXPECT_EQ(Read(path), Document(50));
    EXPECT_EQ(Entries(), std::vector<std::string>{"pellion.prom"});
}

TEST_F(RecordsFile, TheFileIsReadableByEveryoneWhateverTheUmask) {
    const std::string path = dir_ + "/pellion.prom";
    // Under umask 077 a newly created file would be 0600; 0644 shows ReplaceFile sets the mode
    // itself. The old umask is restored before any assertion can end the test.
    const mode_t before = umask(077);
    const int error = ReplaceFile(path, "x\n");
    umask(before);
    ASSERT_EQ(error, 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(RecordsFile, AFailedWriteLeavesTheOldDocumentAndNoTemporaryFile) {
    // A directory where the file should be: the rename fails, last.
    const std::string path = dir_ + "/taken";
    fs::create_directory(path);
    fs::create_directory(path + "/inside");
    // The nested entry proves the directory at the target path was left as it was.
    EXPECT_NE(ReplaceFile(path, "new\n"), 0);
    EXPECT_TRUE(fs::is_directory(path + "/inside"));
    EXPECT_EQ(Entries(), std::vector<std::string>{"taken"});
}

TEST_F(RecordsFile, PathsThatCannotServeAreNamedBeforeTheScan) {
    fs::create_directory(dir_ + "/sub");
    std::ofstream(dir_ + "/plain") << "x";
    const struct {
        std::string path;
        std::string problem;  // empty: can be written
    } cases[] = {
        {dir_ + "/pellion.prom", ""},
        {dir_ + "/sub/pellion.prom", ""},
        {dir_ + "/missing/pellion.prom",
         "cannot write " + dir_ + "/missing/pellion.prom: the directory " + dir_ + "/missing does not exist"},
        {dir_ + "/plain/pellion.prom",
         "cannot write " + dir_ + "/plain/pellion.prom: " + dir_ + "/plain is not a directory"},
        {dir_ + "/sub", "cannot write " + dir_ + "/sub: it is a directory"},
        {dir_ + "/sub/", "cannot write " + dir_ + "/sub/: it names a directory, not a file"},
    };
    for (const auto& c : cases) EXPECT_EQ(OutputPathProblem(c.path), c.problem) << c.path;
}

// Root may write anywhere: the refusal is tried as an ordinary user.
TEST_F(RecordsFile, ADirectoryTheUserMayNotWriteIsNamed) {
    // The child process takes another user and group id; that needs root, so the test is skipped
    // otherwise.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    // 0755 lets the other user search the directory but not create files in it.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // The id change stays in the forked child, which returns the message through the pipe; _exit
    // skips the test framework's cleanup in the child.
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
        const std::string problem = OutputPathProblem(dir_ + "/pellion.prom");
        _exit(write(pipeEnds[1], problem.data(), problem.size()) == ssize_t(problem.size()) ? 0 : 1);
    }
    close(pipeEnds[1]);
    char text[512] = {};
    ssize_t got = 0, n;
    while ((n = read(pipeEnds[0], text + got, sizeof text - 1 - size_t(got))) > 0) got += n;
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A zero exit status means the ids changed and the whole message was written.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(std::string(text),
              "cannot write " + dir_ + "/pellion.prom: the directory " + dir_ + " is not writable (Permission denied)");
}

}  // namespace
