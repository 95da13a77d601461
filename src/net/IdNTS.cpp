#include "IdNTS.h"

#include "AeadSivCmac.h"
#include "IdStack.h"
#include "NetAddress.h"
#include "SntpPacket.h"
#include "Sockets.h"
#include "Ticks.h"
#include "TlsClient.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

constexpr std::int64_t kNsPerMs = 1000000;
// The whole key exchange (connect apart, which has its own bound) may take this many waits.
constexpr int kKeyExchangeWaits = 4;

// Closes the key-exchange socket on every way out.
struct StreamSocket {
    int fd = -1;
    ~StreamSocket() {
        if (fd >= 0)
            SocketClose(fd);
    }
};

[[noreturn]] void raiseKeyExchange(const std::string& detail) {
    throw EIdNtsError(EIdNtsError::Stage::KeyExchange, "NTS-KE: " + detail);
}

// The TLS failure as the exception the caller reports.
[[noreturn]] void raiseTls(const TlsClientSession& tls) {
    switch (tls.LastFailure()) {
    case TlsFailure::Certificate:
        throw EIdNtsError(EIdNtsError::Stage::Certificate, "NTS " + tls.LastFailureText());
    case TlsFailure::Socket:
        RaiseSocketError(tls.LastSocketError());
    default:
        raiseKeyExchange(tls.LastFailureText());
    }
}

} // namespace

TIdNTS::TIdNTS() : EarliestValidUnixSeconds(BuildDateUnixSeconds()) {}

std::string TIdNTS::associationKey() const {
    return Host + "\n" + std::to_string(Port);
}

std::size_t TIdNTS::CookiesLeft() const {
    const auto found = m_associations.find(associationKey());
    return found == m_associations.end() ? 0 : found->second.cookies.size();
}

void TIdNTS::Disconnect() {
    m_sntp.Disconnect();
}

void TIdNTS::exchangeKeys(Association& association) {
    if (Port <= 0 || Port > 65535)
        RaiseSocketError(10049);
    const std::vector<NetAddress> addresses = ResolveHostAddressList(Host);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        NetAddress address = addresses[i];
        address.port = static_cast<std::uint16_t>(Port);
        const std::int64_t deadline =
            MonotonicNs() + static_cast<std::int64_t>(std::max(Timeout, 1)) * kKeyExchangeWaits * kNsPerMs;
        try {
            exchangeKeysWith(association, address, deadline);
            ++KeyExchangeCount;
            LastQueryExchangedKeys = true;
            return;
        } catch (const EIdSocketError& error) {
            if (i + 1 == addresses.size() || !IsUnreachableAddressError(error.LastError()))
                throw;
        }
    }
    RaiseSocketError(kSocketErrorHostNotFound);
}

void TIdNTS::exchangeKeysWith(Association& association, const NetAddress& address, std::int64_t deadlineNs) {
    const SocketWaitSlice slice = OnWaitSlice ? SocketWaitSlice(OnWaitSlice) : SocketWaitSlice();
    StreamSocket socket;
    socket.fd = SocketCreateStream(address.ipv6);
    if (socket.fd < 0)
        RaiseSocketError(SocketLastError());
    // Bounded as every connect of the program (Sockets.h); the TLS deadline starts after it.
    if (SocketConnectAddress(socket.fd, address, slice) != 0)
        RaiseSocketError(SocketLastError());
    deadlineNs = std::max(deadlineNs, MonotonicNs() + static_cast<std::int64_t>(std::max(Timeout, 1)) * kNsPerMs);

    TlsClientSession tls;
    if (!tls.Handshake(socket.fd, Host, kNtsKeAlpn, deadlineNs, Timeout, slice))
        raiseTls(tls);
    const NtsBytes request = BuildNtsKeRequest();
    if (!tls.Send(request.data(), request.size(), deadlineNs, Timeout, slice))
        raiseTls(tls);

    NtsBytes received;
    NtsKeResponse response;
    std::string problem;
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
        const NtsKeParse parse = ParseNtsKeResponse(received.data(), received.size(), response, problem);
        if (parse == NtsKeParse::Complete)
            break;
        if (parse == NtsKeParse::Malformed)
            raiseKeyExchange("malformed response: " + problem);
        const long n = tls.Receive(buffer.data(), buffer.size(), deadlineNs, Timeout, slice);
        if (n < 0)
            raiseTls(tls);
        if (n == 0)
            raiseKeyExchange("incomplete response");
        received.insert(received.end(), buffer.begin(), buffer.begin() + n);
    }
    const NtsKeVerdict verdict = JudgeNtsKeResponse(response);
    if (verdict != NtsKeVerdict::Usable)
        raiseKeyExchange(NtsKeVerdictText(verdict, response).substr(7)); // without its own "NTS-KE "

    Association fresh;
    if (!tls.Export(kNtsExporterLabel, NtsExporterContext(false), kNtsKeyBytes, fresh.clientKey) ||
        !tls.Export(kNtsExporterLabel, NtsExporterContext(true), kNtsKeyBytes, fresh.serverKey))
        raiseTls(tls);
    tls.Close();
    for (NtsBytes& cookie : response.cookies)
        if (fresh.cookies.size() < kNtsCookiesWanted)
            fresh.cookies.push_back(std::move(cookie));
    fresh.ntpHost = response.server.empty() ? Host : response.server;
    fresh.ntpPort = response.port > 0 ? response.port : kSntpPort;
    association = std::move(fresh);
}

double TIdNTS::queryWith(Association& association, bool& nak) {
    nak = false;
    const NtsBytes cookie = association.cookies.front();
    association.cookies.pop_front();
    // Ask for as many new cookies as bring the supply back to kNtsCookiesWanted.
    const std::size_t placeholders =
        kNtsCookiesWanted - 1 - std::min(association.cookies.size(), kNtsCookiesWanted - 1);
    std::array<std::uint8_t, kNtsUniqueIdBytes> uniqueId{};
    if (!SecureRandomBytes(uniqueId.data(), uniqueId.size()))
        throw EIdNtsError(EIdNtsError::Stage::Authentication, "NTS: no random numbers");

    int unauthenticated = 0;
    bool sealFailed = false;
    std::vector<NtsBytes> newCookies;
    m_sntp.ExtendRequest = [&](const std::uint8_t* header) {
        NtsBytes fields = BuildNtsRequestFields(uniqueId.data(), cookie, placeholders);
        NtsBytes associated(header, header + kSntpPacketSize);
        associated.insert(associated.end(), fields.begin(), fields.end());
        std::array<std::uint8_t, kNtsNonceBytes> nonce{};
        NtsBytes sealed;
        if (!SecureRandomBytes(nonce.data(), nonce.size()) ||
            !AeadSivSeal(association.clientKey, nonce.data(), nonce.size(), associated.data(), associated.size(),
                         nullptr, 0, sealed))
            sealFailed = true;
        const NtsBytes authenticator = BuildNtsAuthenticator(nonce.data(), nonce.size(), sealed);
        fields.insert(fields.end(), authenticator.begin(), authenticator.end());
        return fields;
    };
    m_sntp.AcceptReply = [&](const std::uint8_t* data, std::size_t size, const SntpReply& reply) {
        NtsReplyParts parts;
        const NtsReplyShape shape = SplitNtsReply(data, size, uniqueId.data(), parts);
        if (reply.verdict == SntpVerdict::KissOfDeath && reply.kissCode == "NTSN" && parts.uniqueIdMatches) {
            // A NAK cannot be authenticated (the server lost the keys); our identifier in it
            // shows it answers this request.
            nak = true;
            return true;
        }
        NtsBytes plaintext;
        std::vector<NtsBytes> cookies;
        if (shape != NtsReplyShape::Ok ||
            !AeadSivOpen(association.serverKey, parts.nonce.data(), parts.nonce.size(), data, parts.associatedLength,
                         parts.sealed.data(), parts.sealed.size(), plaintext) ||
            !ReadNtsCookies(plaintext.data(), plaintext.size(), cookies)) {
            ++unauthenticated;
            return false;
        }
        newCookies = std::move(cookies);
        return true;
    };
    struct Unhook {
        TIdSNTP& sntp;
        ~Unhook() {
            sntp.ExtendRequest = nullptr;
            sntp.AcceptReply = nullptr;
        }
    } unhook{m_sntp};

    m_sntp.Host = association.ntpHost;
    m_sntp.Port = association.ntpPort;
    m_sntp.Timeout = Timeout;
    m_sntp.WaitSliceMs = WaitSliceMs;
    m_sntp.OnWaitSlice = OnWaitSlice;
    m_sntp.OnConnected = OnConnected;
    m_sntp.EarliestValidUnixSeconds = EarliestValidUnixSeconds;
    double value = 0.0;
    try {
        value = m_sntp.QueryDateTime();
    } catch (const EIdSNTPReplyRejected&) {
        for (NtsBytes& fresh : newCookies)
            if (association.cookies.size() < kNtsCookiesWanted)
                association.cookies.push_back(std::move(fresh));
        if (nak)
            return 0.0;
        throw;
    } catch (const EIdReadTimeout&) {
        if (sealFailed)
            throw EIdNtsError(EIdNtsError::Stage::Authentication, "NTS: request could not be sealed");
        if (unauthenticated > 0)
            throw EIdNtsError(EIdNtsError::Stage::Authentication,
                              "NTS authentication failed: " + std::to_string(unauthenticated) +
                                  (unauthenticated == 1 ? " reply" : " replies") + " ignored");
        throw;
    }
    for (NtsBytes& fresh : newCookies)
        if (association.cookies.size() < kNtsCookiesWanted)
            association.cookies.push_back(std::move(fresh));
    AnswerInstantNs = m_sntp.AnswerInstantNs;
    ServerUnixNs = m_sntp.ServerUnixNs;
    OffsetNs = m_sntp.OffsetNs;
    RoundTripNs = m_sntp.RoundTripNs;
    PeerAddress = m_sntp.PeerAddress;
    Stratum = m_sntp.Stratum;
    return value;
}

double TIdNTS::QueryDateTime() {
    Disconnect();
    LastQueryExchangedKeys = false;
    const std::string key = associationKey();
    Association& association = m_associations[key];
    try {
        if (association.cookies.empty())
            exchangeKeys(association);
        for (;;) {
            bool nak = false;
            const double value = queryWith(association, nak);
            if (!nak)
                return value;
            // The server no longer knows our cookies (it has new keys): start over, once.
            if (LastQueryExchangedKeys)
                throw EIdNtsError(EIdNtsError::Stage::Nak, "NTS NAK (Kiss-o'-Death NTSN) after a new key exchange");
            association = Association{};
            exchangeKeys(association);
        }
    } catch (...) {
        if (association.cookies.empty() || association.clientKey.empty())
            m_associations.erase(key);
        throw;
    }
}

bool IsNtsServerHost(const std::string& entryHost) {
    return HasServerScheme(entryHost, "nts://");
}

bool SplitNtsServerHost(const std::string& entryHost, std::string& host, int& port) {
    if (!IsNtsServerHost(entryHost))
        return false;
    // The same form as ntp:// entries; only the port without one differs.
    const std::string rest = entryHost.substr(6);
    std::string name;
    int number = 0;
    if (!SplitNtpServerHost("ntp://" + rest, name, number))
        return false;
    const bool portGiven = !rest.empty() && rest[0] == '[' ? rest.find("]:") != std::string::npos
                                                           : std::count(rest.begin(), rest.end(), ':') == 1;
    host = name;
    port = portGiven ? number : kNtsKePort;
    return true;
}
