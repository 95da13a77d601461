#include "FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

WriteProgressHook g_progressHook = nullptr;
bool g_anonymousFiles = true;

bool fail(std::string* error, const char* call, int code) {
    if (error)
        *error = std::string(call) + ": " + std::strerror(code);
    return false;
}

// Closes a descriptor on every path out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now and reports the result of close() (a deferred write error shows up here).
    int closeChecked() {
        int fd = m_fd;
        m_fd = -1;
        return fd >= 0 ? ::close(fd) : 0;
    }

private:
    int m_fd;
};

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int fd, const std::string& bytes, std::string* error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t block = std::min(kReplaceBlockSize, bytes.size() - done);
        ssize_t n = ::write(fd, bytes.data() + done, block);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(error, "write", errno);
        }
        if (n == 0)
            return fail(error, "write", EIO);
        done += static_cast<std::size_t>(n);
        if (g_progressHook)
            g_progressHook(done, bytes.size());
    }
    return true;
}

void syncFolder(const std::string& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get()); // best effort: the rename itself has already happened
}

// Temporary name beside `path`: hidden, unpredictable, recognisable by its end.
std::string temporaryNameFor(const std::string& folder, const std::string& name) {
    return (folder == "/" ? std::string("/") : folder + "/") + "." + name + "." + RandomName(12) + ".tmp";
}

// Removes temporary files of `name` that an earlier write left when the program was killed
// in the instant between naming its new file and renaming it over the old one. Only our own
// regular files of exactly that shape are touched.
void removeLeftTemporaries(const std::string& folder, const std::string& name) {
    const std::string prefix = "." + name + ".";
    const std::string suffix = ".tmp";
    const std::size_t length = prefix.size() + 12 + suffix.size();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string candidate = entry->d_name;
        if (candidate.size() != length || candidate.compare(0, prefix.size(), prefix) != 0 ||
            candidate.compare(length - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

bool PathIsFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PathIsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool FolderWritable(const std::string& path) {
    return PathIsDirectory(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::string WorkingFolder() {
    std::vector<char> buffer(PATH_MAX);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::string ExecutablePath() {
    std::vector<char> buffer(PATH_MAX);
    while (true) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(n));
            // A program file replaced while it runs (a rebuild) still names its old place.
            const std::string deleted = " (deleted)";
            if (path.size() > deleted.size() &&
                path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
                path.resize(path.size() - deleted.size());
            return path;
        }
        if (buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

bool MakeFolders(const std::string& path, unsigned mode) {
    if (path.empty())
        return false;
    if (PathIsDirectory(path))
        return true;
    std::string parent = folderOf(path);
    if (parent != path && parent != "." && !PathIsDirectory(parent) && !MakeFolders(parent, mode))
        return false;
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
        return false;
    return PathIsDirectory(path);
}

bool RemoveFile(const std::string& path, std::string* error) {
    if (::unlink(path.c_str()) != 0)
        return fail(error, "unlink", errno);
    return true;
}

bool MovePath(const std::string& from, const std::string& to, bool replace, std::string* error) {
    int result = replace ? ::rename(from.c_str(), to.c_str())
                         : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result == 0)
        return true;
    int code = errno;
    if (!replace && (code == EINVAL || code == ENOSYS)) {
        // File systems without RENAME_NOREPLACE: a hard link fails on an existing target.
        if (::link(from.c_str(), to.c_str()) != 0)
            return fail(error, "link", errno);
        if (::unlink(from.c_str()) != 0)
            return fail(error, "unlink", errno);
        return true;
    }
    if (code != EXDEV)
        return fail(error, replace ? "rename" : "renameat2", code);

    // Another file system: copy safely, then remove the original.
    if (!PathIsFile(from))
        return fail(error, "rename", EXDEV);
    if (!replace && PathExists(to))
        return fail(error, "renameat2", EEXIST);
    std::string bytes;
    if (!ReadWholeFile(from, bytes, error) || !ReplaceFileContents(to, bytes, error))
        return false;
    return RemoveFile(from, error);
}

bool MakeOwnerWritable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool CreateFileExclusive(const std::string& path, std::string* error) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return fail(error, "open", errno);
    if (fd.closeChecked() != 0)
        return fail(error, "close", errno);
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* error) {
    bytes.clear();
    // Non-blocking open: a FIFO in the place of a file must not hang the program.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return fail(error, "open", errno);
    char buffer[16384];
    while (true) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(error, "read", errno);
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (fd.closeChecked() != 0)
        return fail(error, "close", errno);
    return true;
}

std::vector<std::string> ReadFileLines(const std::string& path) {
    std::string text;
    std::vector<std::string> lines;
    if (!ReadWholeFile(path, text))
        return lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return lines;
}

bool ReplaceFileContents(const std::string& linkOrPath, const std::string& bytes, std::string* error) {
    // A file that is a symbolic link (kept elsewhere by the user) is replaced where it lives,
    // so the link stays.
    std::string path = linkOrPath;
    struct stat link {};
    if (::lstat(linkOrPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* resolved = ::realpath(linkOrPath.c_str(), nullptr)) {
            path = resolved;
            std::free(resolved);
        }
    }
    const std::string folder = folderOf(path);
    const std::string name = nameOf(path);
    if (name.empty())
        return fail(error, "open", EISDIR);

    struct stat old {};
    bool hadOld = ::stat(path.c_str(), &old) == 0;
    if (hadOld && S_ISDIR(old.st_mode))
        return fail(error, "rename", EISDIR);
    // The new file keeps the old one's permissions, but its owner may always read and write
    // it: a file the program cannot read back would cost every setting at the next start.
    const mode_t mode = hadOld ? ((old.st_mode & 07777) | S_IRUSR | S_IWUSR) : 0600;

    FileDescriptor fd;
    std::string temporary; // named temporary file: removed again on every failure below
    auto discard = [&](const char* call, int code) {
        fd.reset();
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        return fail(error, call, code);
    };
    auto fill = [&]() {
        ::fchmod(fd.get(), mode);
        if (!writeAll(fd.get(), bytes, error))
            return false;
        if (::fsync(fd.get()) != 0)
            return fail(error, "fsync", errno);
        return true;
    };

    // An anonymous file first: if the program dies before it gets its name, nothing is left.
    bool named = false;
    if (g_anonymousFiles)
        fd.reset(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd.valid()) {
        if (!fill()) {
            fd.reset(); // the anonymous file vanishes with its descriptor
            return false;
        }
        std::string self = "/proc/self/fd/" + std::to_string(fd.get());
        for (int attempt = 0; attempt < 100 && !named; ++attempt) {
            std::string candidate = temporaryNameFor(folder, name);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temporary = candidate;
                named = true;
            } else if (errno != EEXIST) {
                break; // no /proc, or the file system cannot link anonymous files
            }
        }
        if (!named)
            fd.reset();
    }

    // Otherwise a private file created exclusively under an unpredictable name.
    if (!named) {
        for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
            std::string candidate = temporaryNameFor(folder, name);
            fd.reset(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (fd.valid())
                temporary = candidate;
            else if (errno != EEXIST)
                return fail(error, "open", errno);
        }
        if (!fd.valid())
            return fail(error, "open", EEXIST);
        if (!fill()) {
            fd.reset();
            ::unlink(temporary.c_str());
            return false;
        }
    }

    if (fd.closeChecked() != 0)
        return discard("close", errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return discard("rename", errno);
    removeLeftTemporaries(folder, name);
    syncFolder(folder);
    return true;
}

void SetWriteProgressHookForTesting(WriteProgressHook hook) {
    g_progressHook = hook;
}

void UseAnonymousTemporaryFilesForTesting(bool use) {
    g_anonymousFiles = use;
}

std::string RandomName(std::size_t length) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string out;
    out.reserve(length);
    while (out.size() < length) {
        unsigned char raw[32];
        ssize_t n = ::getrandom(raw, sizeof raw, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            // No kernel randomness: fall back to something that still differs per call.
            static unsigned long counter = 0;
            unsigned long mix = static_cast<unsigned long>(::getpid()) * 2654435761u + ++counter * 40503u;
            for (auto& b : raw)
                b = static_cast<unsigned char>(mix >>= 1);
            n = sizeof raw;
        }
        for (ssize_t i = 0; i < n && out.size() < length; ++i) {
            if (raw[i] >= 248) // 248 = 4 * 62: keep the choice uniform
                continue;
            out += alphabet[raw[i] % 62];
        }
    }
    return out;
}
