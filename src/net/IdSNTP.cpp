#include "IdSNTP.h"

#include "IdStack.h"
#include "NetAddress.h"
#include "SntpPacket.h"
#include "Sockets.h"
#include "TimeZone.h"
#include "UdpSockets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <random>
#include <utility>
#include <vector>

namespace {
constexpr std::int64_t kNsPerMs = 1000000;
constexpr std::int64_t kNsPerSecond = 1000000000;
constexpr double kNsPerDay = 86400.0 * 1e9;
constexpr double kMinutesPerDay = 1440.0;
constexpr double kUnixEpochDays = 25569.0; // 1970-01-01 as a date-time value
constexpr int kWouldBlock = 10035;
// Random bits at the bottom of our transmit timestamp (2^-8 s): a reply must echo them, so
// nobody who only knows roughly when we asked can forge one. The offset is computed from
// our own reading of the send time, not from this value.
constexpr std::uint64_t kRandomTransmitBits = 0xFFFFFF;

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool sameEndpoint(const NetAddress& a, const NetAddress& b) {
    return a.ipv6 == b.ipv6 && a.port == b.port && a.bytes == b.bytes;
}

std::int64_t monotonicNowNs() {
    std::int64_t realtime = 0;
    std::int64_t monotonic = 0;
    ReadRealtimeAndMonotonicNs(realtime, monotonic);
    return monotonic;
}

} // namespace

std::int64_t BuildDateUnixSeconds() {
    constexpr int kBuildDate = KELVARI_BUILD_DATE; // yyyymmdd, UTC, taken when the build is configured
    static constexpr std::int64_t seconds =
        daysFromCivil(kBuildDate / 10000, kBuildDate / 100 % 100, kBuildDate % 100) * 86400;
    return seconds;
}

TIdSNTP::TIdSNTP() : EarliestValidUnixSeconds(BuildDateUnixSeconds()) {}

TIdSNTP::~TIdSNTP() {
    Disconnect();
}

void TIdSNTP::Disconnect() {
    if (m_fd >= 0) {
        UdpSocketClose(m_fd);
        m_fd = -1;
    }
}

void TIdSNTP::SetBiasInstantForTesting(std::function<std::time_t()> instant) {
    m_biasInstant = std::move(instant);
}

double TIdSNTP::QueryDateTime() {
    Disconnect();
    const std::vector<NetAddress> addresses = ResolveHostAddressList(Host);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        NetAddress address = addresses[i];
        address.port = static_cast<std::uint16_t>(Port);
        try {
            return queryAddress(address);
        } catch (const EIdSocketError& error) {
            if (i + 1 == addresses.size() || !IsUnreachableAddressError(error.LastError()))
                throw;
        }
    }
    RaiseSocketError(kSocketErrorHostNotFound); // no address at all (the resolver never says so)
}

double TIdSNTP::queryAddress(const NetAddress& address) {
    struct CloseOnExit {
        TIdSNTP& client;
        ~CloseOnExit() { client.Disconnect(); }
    } closeOnExit{*this};

    if (Port <= 0 || Port > 65535)
        RaiseSocketError(10049);
    m_fd = UdpSocketOpen(address);
    if (m_fd < 0)
        RaiseSocketError(UdpSocketLastError());

    std::int64_t nowRealtime = 0;
    std::int64_t nowMonotonic = 0;
    ReadRealtimeAndMonotonicNs(nowRealtime, nowMonotonic);
    std::random_device random;
    const std::uint64_t noise = (static_cast<std::uint64_t>(random()) << 32 | random()) & kRandomTransmitBits;
    const std::uint64_t transmit = (UnixNsToNtpTimestamp(nowRealtime) & ~kRandomTransmitBits) | noise;
    const auto header = BuildSntpRequest(transmit);
    std::vector<std::uint8_t> request(header.begin(), header.end());
    if (ExtendRequest) {
        const std::vector<std::uint8_t> extension = ExtendRequest(header.data());
        request.insert(request.end(), extension.begin(), extension.end());
    }
    std::int64_t t1 = 0;
    if (UdpSocketSend(m_fd, request.data(), request.size(), t1) != 0)
        RaiseSocketError(UdpSocketLastError());
    const std::int64_t deadline = monotonicNowNs() + static_cast<std::int64_t>(std::max(Timeout, 0)) * kNsPerMs;

    std::array<std::uint8_t, 4096> buffer{}; // room for NTS replies with their cookies
    for (;;) {
        const std::int64_t left = deadline - monotonicNowNs();
        const int wait =
            static_cast<int>(std::clamp<std::int64_t>((left + kNsPerMs - 1) / kNsPerMs, 0, std::max(WaitSliceMs, 1)));
        const int ready = UdpSocketWaitReadable(m_fd, wait, OnWaitSlice);
        if (ready < 0)
            RaiseSocketError(UdpSocketLastError());
        // Take everything that is waiting: a flood of foreign datagrams must not push the
        // answer back by one slice each.
        while (ready > 0) {
            UdpArrival arrival;
            const long length = UdpSocketReceive(m_fd, buffer.data(), buffer.size(), arrival);
            if (length < 0) {
                if (UdpSocketLastError() == kWouldBlock)
                    break;
                RaiseSocketError(UdpSocketLastError());
            }
            if (!sameEndpoint(arrival.from, address))
                continue;
            const SntpReply reply = CheckSntpReply(buffer.data(), static_cast<std::size_t>(length), transmit);
            if (IsForeignDatagram(reply.verdict))
                continue;
            if (AcceptReply && (arrival.truncated || !AcceptReply(buffer.data(), static_cast<std::size_t>(length), reply)))
                continue;
            if (reply.verdict != SntpVerdict::Usable)
                throw EIdSNTPReplyRejected(SntpVerdictText(reply), reply.kissCode);

            const std::int64_t t2 = NtpTimestampToUnixNs(reply.receiveTimestamp);
            const std::int64_t t3 = NtpTimestampToUnixNs(reply.transmitTimestamp);
            const std::int64_t t4 = arrival.realtimeNs;
            const std::int64_t earliest = EarliestValidUnixSeconds * kNsPerSecond;
            if (t2 < earliest || t3 < earliest)
                throw EIdSNTPReplyRejected("Server time before the program's build date");
            // The way there and back cannot be negative (the server claims more time for
            // itself than the whole exchange took) nor longer than our own wait.
            const std::int64_t roundTrip = SntpRoundTripNs(t1, t2, t3, t4);
            if (roundTrip < 0)
                throw EIdSNTPReplyRejected("Round trip negative (server time between receive and transmit longer "
                                           "than the whole exchange)");
            if (roundTrip > static_cast<std::int64_t>(std::max(Timeout, 0)) * kNsPerMs)
                throw EIdSNTPReplyRejected("Round trip longer than the timeout");
            OffsetNs = SntpOffsetNs(t1, t2, t3, t4);
            RoundTripNs = roundTrip;
            ServerUnixNs = t4 + OffsetNs;
            AnswerInstantNs = arrival.monotonicNs;
            PeerAddress = NetAddressText(address);
            Stratum = reply.stratum;
            Disconnect();

            const std::time_t biasInstant =
                m_biasInstant ? m_biasInstant() : static_cast<std::time_t>(ServerUnixNs / kNsPerSecond);
            const double biasDays = TimeZoneBiasMinutes(biasInstant) / kMinutesPerDay;
            const double local = kUnixEpochDays + static_cast<double>(ServerUnixNs) / kNsPerDay - biasDays;
            if (OnConnected)
                OnConnected();
            return local;
        }
        if (deadline - monotonicNowNs() <= 0)
            throw EIdReadTimeout();
        if (OnWaitSlice)
            OnWaitSlice();
    }
}

bool HasServerScheme(const std::string& entryHost, const std::string& prefix) {
    if (entryHost.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(entryHost[i])) != prefix[i])
            return false;
    return true;
}

bool IsNtpServerHost(const std::string& entryHost) {
    return HasServerScheme(entryHost, "ntp://");
}

bool SplitNtpServerHost(const std::string& entryHost, std::string& host, int& port) {
    if (!IsNtpServerHost(entryHost))
        return false;
    const std::string rest = entryHost.substr(6);
    std::string name = rest;
    std::string portText;
    if (!rest.empty() && rest[0] == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos)
            return false;
        name = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':')
                return false;
            portText = after.substr(1);
            if (portText.empty())
                return false;
        }
    } else if (const auto colon = rest.find(':');
               colon != std::string::npos && rest.find(':', colon + 1) == std::string::npos) {
        name = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
        if (portText.empty())
            return false;
    }
    if (name.empty() || name.find_first_of("[]/ \t") != std::string::npos)
        return false;
    int number = kSntpPort;
    if (!portText.empty()) {
        if (portText.size() > 5 ||
            !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        number = std::stoi(portText);
        if (number < 1 || number > 65535)
            return false;
    }
    host = name;
    port = number;
    return true;
}
