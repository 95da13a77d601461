// The single-instance hand-over, both directions, over the real Unix-domain socket:
//  - to the running copy: a peer sends arbitrary bytes, split and paced arbitrarily, to the
//    running copy's receiver, which must answer every complete message, drop the peer on a
//    broken header, and free the connection's place once the peer is gone;
//  - from a second start: the "running copy" answers with arbitrary bytes, and the second
//    start must end with a bounded result, its messages arriving intact.
#include "FuzzSupport.h"
#include "InstanceChannel.h"
#include "ToolsInst2.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

void pumpEvents(int ms) {
    QElapsedTimer timer;
    timer.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    while (timer.elapsed() < ms);
}

// Bytes waiting on `fd` without blocking (appended to `into`); true once the peer closed.
bool drain(int fd, std::string& into) {
    char buffer[512];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
}

InstanceReceiver& Receiver() {
    static InstanceReceiver* receiver = [] {
        fuzzsupport::EnsureQtApplication();
        auto channel = std::make_unique<InstanceChannel>("fuzzreceiver", fuzzsupport::ScratchDir());
        fuzzsupport::Check(channel->TryClaim() && channel->Listen(), "the receiver's channel");
        OnSecondStart = [] { return 7; };
        return new InstanceReceiver(std::move(channel));
    }();
    return *receiver;
}

// A peer that speaks to the running copy.
void ToRunningCopy(FuzzedDataProvider& input) {
    InstanceReceiver& receiver = Receiver();
    const int answeredBefore = receiver.MessagesAnswered();
    int fd = connectTo(receiver.Channel().SocketPath());
    fuzzsupport::Check(fd >= 0, "connect to the receiver");

    InstanceFrameReader expected;
    int complete = 0;
    std::string answers;
    while (input.remaining_bytes() > 0) {
        std::string piece = input.ConsumeRandomLengthString(256);
        if (!piece.empty() && ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0)
            break;
        expected.Feed(piece.data(), piece.size());
        while (expected.Next())
            ++complete;
        pumpEvents(input.ConsumeIntegralInRange(0, 2));
        drain(fd, answers);
    }
    ::shutdown(fd, SHUT_WR);
    // Every complete message is answered (nothing after a broken header), then the
    // connection ends. The idle limit bounds this even for a peer that never closes.
    bool closed = false;
    QElapsedTimer timer;
    timer.start();
    while (!closed && timer.elapsed() < 3000) {
        pumpEvents(1);
        closed = drain(fd, answers);
    }
    ::close(fd);
    fuzzsupport::Check(closed, "the running copy kept a finished peer's connection");
    fuzzsupport::Check(answers.size() == static_cast<std::size_t>(complete) * InstanceAnswerSize,
                       "not every complete message was answered once");
    fuzzsupport::Check(receiver.MessagesAnswered() - answeredBefore == complete, "answer count");
    timer.restart();
    while (receiver.OpenConnections() != 0 && timer.elapsed() < 2000)
        pumpEvents(1);
    fuzzsupport::Check(receiver.OpenConnections() == 0, "a closed connection kept its place");
}

// A second start that speaks to a "running copy" answering with the fuzzer's bytes.
void FromSecondStart(FuzzedDataProvider& input) {
    // A fresh "running copy" for every input, so no connection of an earlier input can wait
    // in its backlog. It holds the lock, so the second start never takes over.
    static const std::string folder = fuzzsupport::ScratchDir();
    InstanceChannel owner("fuzzsecond", folder);
    fuzzsupport::Check(owner.TryClaim() && owner.Listen(), "the fake running copy's channel");
    const int listenFd = owner.ListenFd();
    InstanceChannel channel("fuzzsecond", folder);

    std::vector<InstanceFrame> frames(2);
    frames[0].wParam = InstanceMarker;
    frames[0].bytes = input.ConsumeRandomLengthString(300);
    frames[1].tag = InstanceMarker;
    frames[1].bytes = input.ConsumeRandomLengthString(300);
    const bool closeAfter = input.ConsumeBool();
    const std::string answer = input.ConsumeRemainingBytesAsString();

    // The fake running copy, on a thread of its own: it sends its answer bytes at once, maybe
    // closes its sending side, and collects what the second start sends until that closes.
    std::string received;
    std::thread copy([&] {
        pollfd p{listenFd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            return;
        int peer = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return;
        if (!answer.empty())
            (void)::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
        if (closeAfter)
            ::shutdown(peer, SHUT_WR);
        for (;;) {
            pollfd q{peer, POLLIN, 0};
            if (::poll(&q, 1, 2000) <= 0)
                break;
            char buffer[4096];
            ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(peer);
    });
    auto started = std::chrono::steady_clock::now();
    HandOverResult result = HandOverToRunningCopy(channel, frames, 1000, 50);
    copy.join();
    fuzzsupport::Check(std::chrono::steady_clock::now() - started < std::chrono::seconds(3),
                       "the second start waited far beyond its limits");
    fuzzsupport::Check(result.status == HandOverStatus::Answered || result.status == HandOverStatus::NoAnswer,
                       "unexpected hand-over status");
    if (result.status == HandOverStatus::Answered)
        fuzzsupport::Check(answer.size() >= frames.size() * InstanceAnswerSize, "answered without all answers");

    // What arrived is the second start's messages, in order and intact.
    InstanceFrameReader reader;
    reader.Feed(received.data(), received.size());
    for (const InstanceFrame& sent : frames) {
        std::optional<InstanceFrame> got = reader.Next();
        if (!got)
            break;
        fuzzsupport::Check(got->wParam == sent.wParam && got->tag == sent.tag && got->bytes == sent.bytes,
                           "a hand-over message arrived changed");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool())
        ToRunningCopy(input);
    else
        FromSecondStart(input);
    return 0;
}
