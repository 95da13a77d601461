#pragma once
// A real NTS server for the tests: Debian's chronyd as an NTS key-exchange and NTP server on
// one loopback address, with a throw-away certificate (made with `openssl req -x509`) that
// the test trusts through SSL_CERT_FILE. Like ChronyPeerFixture it never touches the clock
// (-x), keeps everything (configuration, pid, NTS key dump) in a temporary folder, and is
// stopped by its process id. A restart may keep its cookie keys or make it start with new
// ones, so cookies issued before no longer work (the server answers them with an NTS NAK).

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// A key and a self-signed certificate (P-256) in `folder` (key.pem, cert.pem), whose
// subjectAltName lists `altNames` ("IP:127.0.0.5", "DNS:nts.kelvari.test"). `expired`: valid
// until yesterday. Returns the certificate's path, empty on failure (`error` says why).
std::string MakeTestCertificate(const std::string& folder, const std::vector<std::string>& altNames, bool expired,
                                std::string& error);

class ChronyNtsFixture {
public:
    static constexpr const char* kChronyd = "/usr/sbin/chronyd";

    struct Options {
        std::string address;               // loopback address for NTP and NTS-KE
        std::vector<std::string> altNames; // of the certificate; empty: IP:address and DNS:nts.kelvari.test
        bool expiredCertificate = false;
        std::string ntpServerName; // what the key exchange names as NTP server (empty: none)
        int stratum = 5;
    };

    // Starts chronyd and waits until both ports answer. Check Running() (and Error()).
    explicit ChronyNtsFixture(const Options& options);
    ~ChronyNtsFixture();
    ChronyNtsFixture(const ChronyNtsFixture&) = delete;
    ChronyNtsFixture& operator=(const ChronyNtsFixture&) = delete;

    bool Running() const { return m_pid > 0; }
    const std::string& Error() const { return m_error; }
    const std::string& Address() const { return m_options.address; }
    std::uint16_t NtpPort() const { return m_ntpPort; }
    std::uint16_t KePort() const { return m_kePort; }
    const std::string& CertificatePath() const { return m_certificate; }
    const std::string& Folder() const { return m_dir; }
    std::string Log() const;

    void Stop();
    // Stops and starts again on the same ports; `newKeys` drops the saved cookie keys first.
    bool Restart(bool newKeys);

    // Whether the machine can run one (chronyd with NTS, openssl, root).
    static bool Available(std::string& why);
    // A free TCP port on `address` at the moment of the call.
    static std::uint16_t FreeTcpPort(const std::string& address);

    // chronyd -Q (asks, never sets) against this server through NTS: its offset in seconds
    // as it prints it ("System clock wrong by X seconds"). false when it reports none.
    bool ChronydOffset(double& seconds, std::string& output) const;

    // A counter of `chronyc serverstats` ("NTS-KE connections accepted"), -1 when unreadable.
    long ServerStat(const std::string& name) const;

private:
    bool start();

    Options m_options;
    std::string m_dir;
    std::string m_certificate;
    std::string m_key;
    std::uint16_t m_ntpPort = 0;
    std::uint16_t m_kePort = 0;
    std::string m_error;
    pid_t m_pid = -1;
};

} // namespace testsupport
