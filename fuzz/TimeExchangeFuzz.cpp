// The TIME exchange against a loopback server that answers with the fuzzer's bytes, split
// into pieces and paced arbitrarily, and that then closes, resets or holds the connection.
// Whatever the server does, a query ends within its limits with a count or one of the network
// layer's exceptions, the count is the first four bytes the server sent, and no descriptor is
// left behind.
#include "FuzzSupport.h"
#include "IdException.h"
#include "IdTime.h"
#include "TimeServerFixture.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>

using testsupport::TimeServerFixture;
using testsupport::TimeServerStep;

namespace {

TimeServerFixture& Server() {
    static TimeServerFixture* server = [] {
        // A loopback address of our own, so parallel runs never meet.
        std::random_device random;
        std::string address = "127." + std::to_string(1 + random() % 250) + "." + std::to_string(random() % 256) + "." +
                              std::to_string(1 + random() % 250);
        auto* fixture = new TimeServerFixture({}, address, 0);
        fuzzsupport::Check(fixture->Listening(), "the loopback server");
        return fixture;
    }();
    return *server;
}

// Whether the process is back to at most `count` descriptors within a second. Another thread
// may hold one for a moment (seen on the first input, just after the server's thread started,
// on either side of the query); a descriptor the query left open stays.
bool DescriptorsBackTo(int count) {
    for (int i = 0; i < 100; ++i) {
        if (testsupport::OpenDescriptorCount() <= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TimeServerFixture& server = Server();
    FuzzedDataProvider input(data, size);
    const int timeoutMs = input.ConsumeIntegralInRange(5, 60);
    const bool raw = input.ConsumeBool();

    std::vector<TimeServerStep> script;
    std::string sent;
    int pausedMs = 0;
    bool whole = true; // every byte sent before the connection ends
    while (input.remaining_bytes() > 1 && script.size() < 64) {
        switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0:
        case 1:
        case 2: {
            std::string piece = input.ConsumeRandomLengthString(16);
            sent += piece;
            script.push_back(TimeServerFixture::Send(piece));
            break;
        }
        case 3: {
            int ms = input.ConsumeIntegralInRange(0, 20);
            pausedMs += ms;
            script.push_back(TimeServerFixture::Pause(ms));
            break;
        }
        case 4:
            script.push_back(TimeServerFixture::Reset());
            whole = false;
            break;
        default:
            script.push_back(TimeServerFixture::Close());
            break;
        }
        if (script.back().kind == TimeServerStep::Kind::Reset || script.back().kind == TimeServerStep::Kind::Close)
            break;
    }
    if (input.ConsumeBool() && script.size() < 64)
        script.push_back(TimeServerFixture::HoldUntilPeerCloses());
    server.SetScript(script);

    const int descriptors = testsupport::OpenDescriptorCount();
    const int servedBefore = server.Served();
    TIdTime client;
    client.Host = server.Address();
    client.Port = server.Port();
    client.Timeout = timeoutMs;
    bool answered = false;
    std::uint32_t count = 0;
    auto started = std::chrono::steady_clock::now();
    try {
        if (raw)
            count = client.QuerySeconds();
        else
            (void)client.QueryDateTime();
        answered = true;
    } catch (const EIdException&) {
        // A bounded failure, as the run reports it.
    }
    auto took = std::chrono::steady_clock::now() - started;
    fuzzsupport::Check(took < std::chrono::milliseconds(2000 + pausedMs + timeoutMs * 70),
                       "the query waited beyond its limits");
    fuzzsupport::Check(server.WaitServed(servedBefore + 1, 5000) == servedBefore + 1, "the server's connection");
    fuzzsupport::Check(DescriptorsBackTo(descriptors), "a descriptor was left open");
    if (answered && raw && whole && sent.size() >= 4) {
        std::uint32_t expected = (static_cast<std::uint32_t>(static_cast<unsigned char>(sent[0])) << 24) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(sent[1])) << 16) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(sent[2])) << 8) |
                                 static_cast<unsigned char>(sent[3]);
        fuzzsupport::Check(count == expected, "the count is not the first four bytes the server sent");
    }
    return 0;
}
