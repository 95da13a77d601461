#pragma once
// The per-user channel that tells a second start of the program from the first and carries
// the second start's hand-over to the running copy.
//
// Two files in a private folder of the user (mode 0700: $XDG_RUNTIME_DIR/kelvari, else
// $XDG_CACHE_HOME/kelvari or ~/.cache/kelvari, never a guessable name in a shared folder),
// both named after the instance name:
//   <name>.lock    held with flock() by the running copy for its whole life. The kernel drops
//                  the lock when the process ends, however it ends, so a crashed copy never
//                  blocks a new start.
//   <name>.socket  a Unix-domain stream socket on which the running copy listens. A socket
//                  file left by a crashed copy is replaced by the next copy that gets the lock.
//
// A hand-over is a sequence of frames, each answered by a 32-bit result:
//   frame:  uint32 wParam, uint32 tag, uint32 byte count (little-endian), then the bytes
//   answer: int32 result (little-endian)
// The byte count is bounded (InstanceMaxPayload); a larger frame ends the connection.
// Both sides check the peer's uid (SO_PEERCRED) and talk only to their own user.
//
// Plain POSIX, no Qt: the running copy hooks ListenFd() and the accepted descriptors into
// its event loop itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Upper bound of the bytes of one frame (a command line or a folder).
inline constexpr std::size_t InstanceMaxPayload = 64 * 1024;
// Size of a frame's header and of an answer, in bytes.
inline constexpr std::size_t InstanceFrameHeaderSize = 12;
inline constexpr std::size_t InstanceAnswerSize = 4;

struct InstanceFrame {
    std::uint32_t wParam = 0;
    std::uint32_t tag = 0;
    std::string bytes;
};

// Wire form of a frame and of an answer.
std::string EncodeInstanceFrame(const InstanceFrame& frame);
std::string EncodeInstanceAnswer(std::int32_t answer);

// Collects received bytes and hands out complete frames. Broken() once a header announced
// more than InstanceMaxPayload bytes; nothing more is handed out then.
class InstanceFrameReader {
public:
    void Feed(const char* data, std::size_t size);
    std::optional<InstanceFrame> Next();
    bool Broken() const { return m_broken; }
    std::size_t Buffered() const { return m_buffer.size(); }

private:
    std::string m_buffer;
    bool m_broken = false;
};

// The private folder for the channel files of this user, created when missing; empty when
// no folder could be made safe (owned by us, mode 0700, not a symbolic link).
std::string InstanceChannelFolder();

// The folder rule for a given runtime folder and uid (InstanceChannelFolder uses the
// environment and getuid()). Without a usable runtime folder (absolute, ours, mode 0700) the
// folder lies in the user's cache folder `cacheHome` (absolute), else in `home`/.cache, else
// in the home folder of the password entry; its missing parents are made.
std::string InstanceChannelFolderFor(const char* runtimeDir, unsigned uid, const char* cacheHome, const char* home);
// The same with XDG_CACHE_HOME and HOME from the environment.
std::string InstanceChannelFolderFor(const char* runtimeDir, unsigned uid);

class InstanceChannel {
public:
    // `fileStem`: the instance name as a file-name piece (UTF-8, no "/"); `folder` as made by
    // InstanceChannelFolder().
    InstanceChannel(const std::string& fileStem, const std::string& folder);
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // Takes the lock without waiting. True: this process is the first copy (and keeps the
    // lock until it is destroyed). False: another process holds it, or the lock file could
    // not be opened (then LastError() is set).
    bool TryClaim();
    bool Claimed() const { return m_lockFd >= 0; }

    // First copy only: replaces any old socket file and listens (non-blocking descriptor).
    // False with LastError()/LastCall() on failure.
    bool Listen();
    int ListenFd() const { return m_listenFd; }

    // Accepts one waiting connection (non-blocking). Returns its descriptor (non-blocking,
    // owned by the caller), or -1 when none is waiting. A peer of another user is closed at
    // once and counted in RefusedPeers(); -1 is returned for it.
    int AcceptPeer();
    int RefusedPeers() const { return m_refused; }

    const std::string& LockPath() const { return m_lockPath; }
    const std::string& SocketPath() const { return m_socketPath; }
    int LastError() const { return m_error; }
    const std::string& LastCall() const { return m_call; }

private:
    bool fail(const char* call);

    std::string m_lockPath;
    std::string m_socketPath;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_refused = 0;
    int m_error = 0;
    std::string m_call;
};

// How a hand-over to the running copy ended.
enum class HandOverStatus {
    Answered,    // every frame was answered; `answer` holds the last answer
    BecameFirst, // the running copy went away while we waited: the lock is ours now
    NoAnswer,    // no running copy could be reached within the wait, or it did not answer
    Refused,     // the socket belongs to another user: nothing was sent
};

struct HandOverResult {
    HandOverStatus status = HandOverStatus::NoAnswer;
    std::int32_t answer = 0;
};

// How much longer than the wait for the running copy a second start keeps trying when the
// copy closes its connections unanswered because all its hand-over places are taken (ms).
inline constexpr int HandOverRetryMs = 3000;

// Second copy: connects to the running copy, waiting at most `connectWaitMs` for it to
// listen (it may still be starting), sends the frames in order and reads each answer,
// waiting at most `answerWaitMs` for each. While waiting it keeps trying the lock, so a
// copy that died during its start-up hands the start to us (BecameFirst). A connection the
// running copy closes before its first answer (no free place) is tried again every 100 ms
// until `connectWaitMs` + HandOverRetryMs have passed.
HandOverResult HandOverToRunningCopy(InstanceChannel& channel, const std::vector<InstanceFrame>& frames,
                                     int connectWaitMs, int answerWaitMs);
