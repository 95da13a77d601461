/*
 * Lets one copy of the program per user and channel name act as the first copy, and lets later
 * copies pass their requests to it. A copy claims the role by holding an exclusive flock on a lock
 * file. It then listens on a Unix socket beside that file, inside a private folder under the
 * runtime or cache directory. A later copy connects and sends frames: wParam, tag and payload
 * length as 4-byte little-endian fields, then the payload. Each frame gets a 4-byte answer. Both
 * sides check that the peer runs as the same user.
 */
#include "InstanceChannel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Writes the least significant byte first; 0x01020304 becomes the bytes 04 03 02 01.
void putUInt32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

// Reverses putUInt32 by folding in the bytes from data[3] down to data[0]; the caller must supply
// four readable bytes.
std::uint32_t getUInt32(const char* data) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(data[i]);
    return value;
}

// A folder we may keep the channel in: a real folder (no link), ours, closed to others.
// A folder of ours with looser rights is closed first.
bool makePrivateFolder(const std::string& path, unsigned uid) {
    // EEXIST is accepted so that an existing folder can still be checked and used below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat does not follow links, so a symbolic link at `path` is refused rather than followed; a
    // folder owned by another uid is refused too.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid)
        return false;
    // Group or other bits are cleared with chmod and then checked again; if any stay set, the
    // folder is rejected.
    if ((st.st_mode & 077) != 0) {
        if (::chmod(path.c_str(), 0700) != 0 || ::lstat(path.c_str(), &st) != 0 || (st.st_mode & 077) != 0)
            return false;
    }
    return true;
}

// Creates the missing folders of `path` (mode 0700) and checks that the last one is ours and
// closed to others' writes, so nobody else can swap what we create in it.
bool makeOwnFolderChain(const std::string& path, unsigned uid) {
    // The search starts at index 1, so the leading "/" never yields an empty part.
    // "/home/u/.cache" tries "/home", "/home/u" and then the whole path, because substr with npos
    // takes everything.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    // Only the last folder is checked, and only for group and other write bits (022), so a cache
    // folder others can read is still accepted.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 022) == 0;
}

// The user's own cache folder: $XDG_CACHE_HOME, else ~/.cache (HOME, else the password entry).
std::string cacheFolderOf(const char* cacheHome, const char* home, unsigned uid) {
    // Relative values of XDG_CACHE_HOME or HOME are ignored, as if they were unset.
    if (cacheHome != nullptr && cacheHome[0] == '/')
        return cacheHome;
    std::string homeFolder;
    if (home != nullptr && home[0] == '/') {
        homeFolder = home;
    } else {
        struct passwd entry {};
        struct passwd* found = nullptr;
        // If the lookup fails or the buffer is too small, homeFolder stays empty and so does the
        // result.
        char buffer[4096];
        if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr && found->pw_dir[0] == '/')
            homeFolder = found->pw_dir;
    }
    return homeFolder.empty() ? std::string() : homeFolder + "/.cache";
}

// Accepts the runtime directory only if it is absolute, exists as a directory (stat follows links
// here), belongs to `uid` and is closed to group and others.
bool usableRuntimeDir(const char* dir, unsigned uid) {
    if (dir == nullptr || dir[0] != '/')
        return false;
    struct stat st {};
    return ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0;
}

// Room for the socket's path in sockaddr_un, the terminating zero included.
constexpr std::size_t SocketPathRoom = sizeof(sockaddr_un::sun_path);

// Turns the stem into one name within the folder: an empty stem becomes "_" and every "/" becomes
// "_".
std::string fileStemFor(const std::string& stem, std::size_t room) {
    std::string clean = stem.empty() ? std::string("_") : stem;
    for (char& ch : clean)
        if (ch == '/')
            ch = '_';
    if (clean.size() <= room)
        return clean;
    // Too long for a socket path: a shortened name plus a hash of the whole name.
    std::uint32_t hash = 2166136261u;
    for (unsigned char ch : clean)
        hash = (hash ^ ch) * 16777619u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    // Keeps room−9 characters, then "-" and 8 hex digits. With room 50, a 60-character stem
    // becomes 41 + 1 + 8 = 50 characters. With room 9 or less, only the hash part remains.
    std::size_t keep = room > 9 ? room - 9 : 0;
    return clean.substr(0, keep) + "-" + hex;
}

// SO_PEERCRED reports the credentials of the process at the other end; a short reply counts as
// failure.
bool uidOfPeer(int fd, unsigned& uid) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return false;
    uid = cred.uid;
    return true;
}

using Clock = std::chrono::steady_clock;

// Never negative: 0 means the deadline has passed, and callers treat it as "time is up" before
// they poll.
int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The socket is non-blocking, so EAGAIN waits in poll for room until the deadline. MSG_NOSIGNAL
// turns a closed peer into an error instead of SIGPIPE. A send that returns 0 ends in failure.
bool sendAll(int fd, const std::string& bytes, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            int left = msLeft(deadline);
            if (left == 0 || ::poll(&p, 1, left) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

enum class Received { Complete, Closed, TimedOut };

// Fills `size` bytes or reports why it stopped: Closed for end of stream or a hard error, TimedOut
// when poll fails or the deadline passes.
Received receiveExact(int fd, char* out, std::size_t size, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::recv(fd, out + done, size - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0)
            return Received::Closed; // closed without an answer
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Received::Closed;
        pollfd p{fd, POLLIN, 0};
        int left = msLeft(deadline);
        if (left == 0 || ::poll(&p, 1, left) <= 0)
            return Received::TimedOut;
    }
    return Received::Complete;
}

} // namespace

// Writes three 4-byte fields and then the payload, so a 3-byte payload gives 12 + 3 = 15 bytes.
std::string EncodeInstanceFrame(const InstanceFrame& frame) {
    std::string out;
    out.reserve(InstanceFrameHeaderSize + frame.bytes.size());
    putUInt32(out, frame.wParam);
    putUInt32(out, frame.tag);
    putUInt32(out, static_cast<std::uint32_t>(frame.bytes.size()));
    out += frame.bytes;
    return out;
}

// The answer travels as its two's-complement bits, so -1 goes out as FF FF FF FF and comes back as
// -1 after getUInt32 and the cast.
std::string EncodeInstanceAnswer(std::int32_t answer) {
    std::string out;
    putUInt32(out, static_cast<std::uint32_t>(answer));
    return out;
}

// Once the reader is broken, new input is dropped, because the frame boundaries can no longer be
// found.
void InstanceFrameReader::Feed(const char* data, std::size_t size) {
    if (!m_broken)
        m_buffer.append(data, size);
}

// Returns at most one frame per call and leaves any bytes after it buffered, so callers loop until
// nullopt. The length sits at offset 8.
std::optional<InstanceFrame> InstanceFrameReader::Next() {
    if (m_broken || m_buffer.size() < InstanceFrameHeaderSize)
        return std::nullopt;
    std::uint32_t count = getUInt32(m_buffer.data() + 8);
    // An oversized length breaks the reader for good and discards its buffer. Every later Next
    // returns nullopt.
    if (count > InstanceMaxPayload) {
        m_broken = true;
        m_buffer.clear();
        return std::nullopt;
    }
    // A partial frame stays buffered until Feed supplies the rest.
    if (m_buffer.size() < InstanceFrameHeaderSize + count)
        return std::nullopt;
    InstanceFrame frame;
    frame.wParam = getUInt32(m_buffer.data());
    frame.tag = getUInt32(m_buffer.data() + 4);
    frame.bytes = m_buffer.substr(InstanceFrameHeaderSize, count);
    m_buffer.erase(0, InstanceFrameHeaderSize + count);
    return frame;
}

// Tries runtimeDir/kelvari first. If that fails, it uses cache/kelvari after creating the cache
// folder chain. An empty result means no usable folder.
std::string InstanceChannelFolderFor(const char* runtimeDir, unsigned uid, const char* cacheHome, const char* home) {
    // Keeps a lone "/" intact; "/run/user/1000//" becomes "/run/user/1000".
    auto withoutTrailingSlashes = [](std::string dir) {
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        return dir;
    };
    if (usableRuntimeDir(runtimeDir, uid)) {
        std::string path = withoutTrailingSlashes(runtimeDir) + "/kelvari";
        if (makePrivateFolder(path, uid))
            return path;
    }
    // Not a name in a shared folder that another user could take first: a folder of our own.
    std::string cache = cacheFolderOf(cacheHome, home, uid);
    if (cache.empty())
        return {};
    cache = withoutTrailingSlashes(cache);
    if (!makeOwnFolderChain(cache, uid))
        return {};
    std::string fallback = cache + "/kelvari";
    return makePrivateFolder(fallback, uid) ? fallback : std::string();
}

std::string InstanceChannelFolderFor(const char* runtimeDir, unsigned uid) {
    return InstanceChannelFolderFor(runtimeDir, uid, std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
}

std::string InstanceChannelFolder() {
    return InstanceChannelFolderFor(std::getenv("XDG_RUNTIME_DIR"), ::getuid());
}

// Room is what sun_path leaves after the folder, "/", ".socket" and the final zero. A 30-character
// folder takes 39 bytes, leaving 69 of Linux's 108. The lock file shares the stem, and ".lock" is
// shorter than ".socket".
InstanceChannel::InstanceChannel(const std::string& fileStem, const std::string& folder) {
    const std::string suffix = ".socket";
    std::size_t fixed = folder.size() + 1 + suffix.size() + 1;
    std::size_t room = SocketPathRoom > fixed ? SocketPathRoom - fixed : 1;
    std::string stem = fileStemFor(fileStem, room);
    m_lockPath = folder + "/" + stem + ".lock";
    m_socketPath = folder + "/" + stem + suffix;
}

// The socket file is unlinked only by a copy that listened, which requires the lock. Closing
// m_lockFd releases the flock.
InstanceChannel::~InstanceChannel() {
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_socketPath.c_str()); // ours: we still hold the lock
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

// Stores errno and the call name for the caller to read, and returns false so failures can be
// returned in one line.
bool InstanceChannel::fail(const char* call) {
    m_error = errno;
    m_call = call;
    return false;
}

// Repeated calls succeed once the lock is held. O_NOFOLLOW refuses a symbolic link at the lock
// path. The lock lasts as long as m_lockFd stays open.
bool InstanceChannel::TryClaim() {
    if (m_lockFd >= 0)
        return true;
    int fd = ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail("open");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(fd);
        // A lock held by another process (or an interrupted attempt) is a plain "no", with no
        // error recorded.
        if (error == EWOULDBLOCK || error == EINTR)
            return false; // another copy runs
        errno = error;
        return fail("flock");
    }
    m_lockFd = fd;
    return true;
}

// Listening requires a successful TryClaim first; without it the call fails with EPERM recorded
// against "listen".
bool InstanceChannel::Listen() {
    if (m_listenFd >= 0)
        return true;
    if (m_lockFd < 0) {
        errno = EPERM;
        return fail("listen");
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit in sun_path together with its terminating zero.
    if (m_socketPath.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return fail("bind");
    }
    std::memcpy(address.sun_path, m_socketPath.c_str(), m_socketPath.size() + 1);

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail("socket");
    // Whatever lies at the socket's place was left by a copy that has ended: we hold the lock.
    if (::unlink(m_socketPath.c_str()) != 0 && errno != ENOENT) {
        int error = errno;
        ::close(fd);
        errno = error;
        return fail("unlink");
    }
    // The umask of 0177 makes bind create the socket file as owner read/write only. The umask is
    // process-wide, so it is restored right away, with bind's errno saved first.
    mode_t old = ::umask(0177);
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int error = errno;
    ::umask(old);
    if (bound != 0) {
        ::close(fd);
        errno = error;
        return fail("bind");
    }
    // If listen fails, the socket file just created is removed again.
    if (::listen(fd, 16) != 0) {
        error = errno;
        ::close(fd);
        ::unlink(m_socketPath.c_str());
        errno = error;
        return fail("listen");
    }
    m_listenFd = fd;
    return true;
}

// The listening socket is non-blocking, so this returns -1 once no connection is pending. A peer
// of another uid is closed, counted in m_refused, and skipped in favour of the next connection.
int InstanceChannel::AcceptPeer() {
    if (m_listenFd < 0)
        return -1;
    for (;;) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return -1;
        }
        unsigned uid = 0;
        if (uidOfPeer(fd, uid) && uid == ::getuid())
            return fd;
        ::close(fd);
        ++m_refused;
    }
}

HandOverResult HandOverToRunningCopy(InstanceChannel& channel, const std::vector<InstanceFrame>& frames,
                                     int connectWaitMs, int answerWaitMs) {
    HandOverResult result;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& path = channel.SocketPath();
    if (path.size() >= sizeof address.sun_path)
        return result;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // A non-positive wait allows just one connect attempt and one TryClaim.
    const auto connectDeadline = Clock::now() + std::chrono::milliseconds(connectWaitMs > 0 ? connectWaitMs : 0);
    // A running copy with every hand-over place taken closes a new connection unanswered; the
    // places free up (a silent connection is dropped after a short while), so we try again
    // until the wait for the running copy is over.
    const auto retryUntil = connectDeadline + std::chrono::milliseconds(HandOverRetryMs);
    for (;;) {
        int fd = -1;
        for (;;) {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return result;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                break;
            ::close(fd);
            fd = -1;
            // Not listening (yet): the first copy is still starting, or it has gone away.
            if (channel.TryClaim()) {
                result.status = HandOverStatus::BecameFirst;
                return result;
            }
            if (msLeft(connectDeadline) == 0)
                return result;
            // Waits up to 20 ms between attempts, never past the deadline.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20, msLeft(connectDeadline))));
        }

        unsigned uid = 0;
        // A listener running as another user receives none of the frames.
        if (!uidOfPeer(fd, uid) || uid != ::getuid()) {
            ::close(fd);
            result.status = HandOverStatus::Refused;
            return result;
        }
        bool answeredAny = false;
        Received outcome = Received::Complete;
        for (const InstanceFrame& frame : frames) {
            // Each frame gets a fresh deadline, so a whole hand-over can take up to frames ×
            // answerWaitMs.
            const auto deadline = Clock::now() + std::chrono::milliseconds(answerWaitMs > 0 ? answerWaitMs : 0);
            char answer[InstanceAnswerSize];
            if (!sendAll(fd, EncodeInstanceFrame(frame), deadline))
                outcome = Received::Closed;
            else
                outcome = receiveExact(fd, answer, sizeof answer, deadline);
            if (outcome != Received::Complete)
                break;
            answeredAny = true;
            result.answer = static_cast<std::int32_t>(getUInt32(answer));
        }
        ::close(fd);
        // An empty frame list also ends here, as Answered with result.answer untouched.
        if (outcome == Received::Complete) {
            result.status = HandOverStatus::Answered;
            return result;
        }
        result.status = HandOverStatus::NoAnswer;
        result.answer = 0;
        // Only a connection closed before any answer is a full house; anything else is final.
        if (answeredAny || outcome != Received::Closed || msLeft(retryUntil) == 0)
            return result;
        // Waits up to 100 ms before reconnecting, never past retryUntil.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(100, msLeft(retryUntil))));
    }
}
