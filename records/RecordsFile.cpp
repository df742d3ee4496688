// SPDX-License-Identifier: MIT
#include "RecordsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Closes the descriptor and removes the file unless told it is done with.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string pattern) : path_(std::move(pattern)) {
        fd_ = mkostemp(&path_[0], O_CLOEXEC);
        if (fd_ < 0) path_.clear();
    }
    ~TemporaryFile() {
        if (fd_ >= 0) close(fd_);
        if (!path_.empty()) unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Closes it, keeping the error of a write the close reported late.
    int Close() {
        const int result = close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }
    void Keep() { path_.clear(); }

private:
    std::string path_;
    int fd_ = -1;
};

int WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += size_t(n);
    }
    return 0;
}

}  // namespace

std::string OutputPathProblem(const std::string& path) {
    const std::string directory = DirectoryOf(path);
    const std::string start = "cannot write " + path + ": ";
    if (BaseOf(path).empty()) return start + "it names a directory, not a file";
    struct stat st {};
    if (stat(directory.c_str(), &st) != 0) {
        if (errno == ENOENT) return start + "the directory " + directory + " does not exist";
        return start + "the directory " + directory + " cannot be reached (" + strerror(errno) + ")";
    }
    if (!S_ISDIR(st.st_mode)) return start + directory + " is not a directory";
    // The new file is made in the directory and renamed there.
    if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return start + "the directory " + directory + " is not writable (" + strerror(errno) + ")";
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return start + "it is a directory";
    return "";
}

int ReplaceFile(const std::string& path, const std::string& text) {
    // Hidden and without the file's suffix, so that a collector that reads
    // "*.prom" never picks up the file being written.
    TemporaryFile file(DirectoryOf(path) + "/." + BaseOf(path) + ".XXXXXX");
    if (file.fd() < 0) return errno;
    if (const int error = WriteAll(file.fd(), text)) return error;
    if (fsync(file.fd()) != 0) return errno;
    // mkstemp makes it private; the document is for every reader.
    if (fchmod(file.fd(), 0644) != 0) return errno;
    if (const int error = file.Close()) return error;
    if (rename(file.path().c_str(), path.c_str()) != 0) return errno;
    file.Keep();
    return 0;
}
