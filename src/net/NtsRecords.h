#pragma once
// The wire side of Network Time Security (RFC 8915) that is ours to read and write: the
// records of the key exchange (NTS-KE, spoken inside TLS) and the NTP extension fields
// (RFC 7822) that carry the unique identifier, the cookie, the cookie placeholders and the
// authenticator of an NTS-protected SNTP exchange.
//
// Everything here is plain byte work, with no cryptography: the TLS session, the key export
// and the AEAD come from the crypto library through the platform layer (TlsClient.h,
// AeadSivCmac.h). The parsers never read past the bytes they are given, so they can be
// tested and fuzzed without a network.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using NtsBytes = std::vector<std::uint8_t>;

// ---- Key exchange -------------------------------------------------------------------------

inline constexpr int kNtsKePort = 4460;
inline constexpr const char* kNtsKeAlpn = "ntske/1";
// Label of the TLS exporter (RFC 5705) for the two NTP keys.
inline constexpr const char* kNtsExporterLabel = "EXPORTER-network-time-security";
inline constexpr std::uint16_t kNtsProtocolNtpV4 = 0;
inline constexpr std::uint16_t kNtsAeadAesSivCmac256 = 15;
inline constexpr std::size_t kNtsKeyBytes = 32; // each of the two AES-SIV-CMAC-256 keys
// A response larger than this (bytes) is not an NTS-KE response.
inline constexpr std::size_t kNtsKeResponseLimit = 65536;

enum NtsKeRecordType : std::uint16_t {
    kNtsKeEndOfMessage = 0,
    kNtsKeNextProtocol = 1,
    kNtsKeError = 2,
    kNtsKeWarning = 3,
    kNtsKeAead = 4,
    kNtsKeNewCookie = 5,
    kNtsKeServerRecord = 6,
    kNtsKePortRecord = 7,
};

// The client's request: next protocol NTPv4, AEAD_AES_SIV_CMAC_256, end of message.
NtsBytes BuildNtsKeRequest();

// The exporter context of a key: protocol NTPv4, AEAD 15, then 0 (client to server) or 1
// (server to client).
NtsBytes NtsExporterContext(bool serverToClient);

// What a key-exchange response said, record by record.
struct NtsKeResponse {
    bool endOfMessage = false;
    int nextProtocolRecords = 0;
    std::vector<std::uint16_t> nextProtocols;
    int aeadRecords = 0;
    std::vector<std::uint16_t> aeads;
    std::vector<NtsBytes> cookies;
    std::string server; // empty: the key-exchange host
    int port = -1;      // -1: the NTP port (123)
    int errorCode = -1;
    int warningCode = -1;
};

enum class NtsKeParse {
    Incomplete, // well-formed so far, the end of message not yet there
    Complete,   // every record up to and including the end of message
    Malformed,  // not a key-exchange response (`problem` says why)
};

// Reads the response bytes received so far.
NtsKeParse ParseNtsKeResponse(const std::uint8_t* data, std::size_t size, NtsKeResponse& response,
                              std::string& problem);

// How a complete response is to be taken.
enum class NtsKeVerdict {
    Usable,
    ServerError,   // an error record (the code is in the response)
    ServerWarning, // a warning record: no warning is defined that a client could act on
    NoProtocol,    // no or another next protocol than NTPv4
    NoAead,        // no or another AEAD than AES-SIV-CMAC-256
    NoCookies,
    BadServer, // a server or port record that names no usable server
};

NtsKeVerdict JudgeNtsKeResponse(const NtsKeResponse& response);
// English detail of a verdict ("NTS-KE error 1 (bad request)").
std::string NtsKeVerdictText(NtsKeVerdict verdict, const NtsKeResponse& response);

// ---- NTP extension fields -----------------------------------------------------------------

enum NtsFieldType : std::uint16_t {
    kNtsFieldUniqueIdentifier = 0x0104,
    kNtsFieldCookie = 0x0204,
    kNtsFieldCookiePlaceholder = 0x0304,
    kNtsFieldAuthenticator = 0x0404,
};

inline constexpr std::size_t kNtsUniqueIdBytes = 32;
inline constexpr std::size_t kNtsNonceBytes = 16;
inline constexpr std::size_t kNtsSivTagBytes = 16;
// Cookies kept per server at most (and asked for, one per exchange and placeholders).
inline constexpr std::size_t kNtsCookiesWanted = 8;

struct NtpExtensionField {
    std::uint16_t type = 0;
    std::size_t offset = 0; // of the field's header, from the start of the packet
    std::size_t length = 0; // of the whole field, header included
    std::size_t bodyOffset = 0;
    std::size_t bodyLength = 0;
};

// The extension fields from `start` to the end of `size` bytes. false when they do not tile
// the bytes exactly: a length below 16 or not a multiple of 4, or a field past the end.
bool ParseNtpExtensionFields(const std::uint8_t* data, std::size_t size, std::size_t start,
                             std::vector<NtpExtensionField>& fields);

// Appends one field of `type` with `body`, padded with zeros to a multiple of 4 and to at
// least 16 bytes.
void AppendNtpExtensionField(NtsBytes& packet, std::uint16_t type, const std::uint8_t* body, std::size_t size);

// The fields of a request that come before its authenticator: the unique identifier, the
// cookie, and `placeholders` placeholders as long as the cookie.
NtsBytes BuildNtsRequestFields(const std::uint8_t* uniqueId, const NtsBytes& cookie, std::size_t placeholders);

// The authenticator field: nonce and the AEAD output (tag and ciphertext).
NtsBytes BuildNtsAuthenticator(const std::uint8_t* nonce, std::size_t nonceSize, const NtsBytes& sealed);

// A server reply taken apart for authentication.
struct NtsReplyParts {
    bool uniqueIdMatches = false;
    bool hasAuthenticator = false;
    std::size_t associatedLength = 0; // bytes from the packet start to the authenticator field
    NtsBytes nonce;
    NtsBytes sealed; // tag and ciphertext
};

enum class NtsReplyShape {
    Ok,
    NoFields,         // a plain SNTP reply
    BadFields,        // extension fields that do not parse
    NotOurs,          // no unique identifier, or another one
    NoAuthenticator,  // ours, but not authenticated
    BadAuthenticator, // an authenticator that does not parse or is not the last field
};

// Takes apart a reply to the request whose unique identifier is `uniqueId`.
NtsReplyShape SplitNtsReply(const std::uint8_t* data, std::size_t size, const std::uint8_t* uniqueId,
                            NtsReplyParts& parts);

// The cookies among the fields of a decrypted plaintext. false when the plaintext is not a
// sequence of extension fields.
bool ReadNtsCookies(const std::uint8_t* plaintext, std::size_t size, std::vector<NtsBytes>& cookies);
