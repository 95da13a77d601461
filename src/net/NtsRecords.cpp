#include "NtsRecords.h"

#include <algorithm>

namespace {

constexpr std::uint16_t kCriticalBit = 0x8000;
constexpr std::size_t kRecordHeader = 4;
constexpr std::size_t kFieldHeader = 4;
constexpr std::size_t kFieldMinimum = 16;
constexpr std::size_t kServerNameLimit = 255;

std::uint16_t read16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

void put16(NtsBytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void putRecord(NtsBytes& out, std::uint16_t type, bool critical, const std::vector<std::uint16_t>& values) {
    put16(out, static_cast<std::uint16_t>(type | (critical ? kCriticalBit : 0)));
    put16(out, static_cast<std::uint16_t>(values.size() * 2));
    for (std::uint16_t v : values)
        put16(out, v);
}

std::vector<std::uint16_t> readList(const std::uint8_t* body, std::size_t size) {
    std::vector<std::uint16_t> values;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        values.push_back(read16(body + i));
    return values;
}

std::string errorName(int code) {
    switch (code) {
    case 0:
        return " (unrecognized critical record)";
    case 1:
        return " (bad request)";
    case 2:
        return " (internal server error)";
    default:
        return "";
    }
}

std::size_t padded(std::size_t size) {
    return (size + 3) / 4 * 4;
}

} // namespace

NtsBytes BuildNtsKeRequest() {
    NtsBytes request;
    putRecord(request, kNtsKeNextProtocol, true, {kNtsProtocolNtpV4});
    putRecord(request, kNtsKeAead, true, {kNtsAeadAesSivCmac256});
    putRecord(request, kNtsKeEndOfMessage, true, {});
    return request;
}

NtsBytes NtsExporterContext(bool serverToClient) {
    NtsBytes context;
    put16(context, kNtsProtocolNtpV4);
    put16(context, kNtsAeadAesSivCmac256);
    context.push_back(serverToClient ? 1 : 0);
    return context;
}

NtsKeParse ParseNtsKeResponse(const std::uint8_t* data, std::size_t size, NtsKeResponse& response,
                              std::string& problem) {
    response = NtsKeResponse{};
    if (size > kNtsKeResponseLimit) {
        problem = "response too long";
        return NtsKeParse::Malformed;
    }
    std::size_t at = 0;
    while (at < size) {
        if (response.endOfMessage) {
            problem = "data after the end of message";
            return NtsKeParse::Malformed;
        }
        if (size - at < kRecordHeader)
            return NtsKeParse::Incomplete;
        const std::uint16_t word = read16(data + at);
        const bool critical = (word & kCriticalBit) != 0;
        const auto type = static_cast<std::uint16_t>(word & ~kCriticalBit);
        const std::size_t length = read16(data + at + 2);
        // What the header alone shows to be wrong fails now, without waiting for a body.
        const bool knownType = type <= kNtsKePortRecord;
        if (!knownType && critical) {
            problem = "unknown critical record " + std::to_string(type);
            return NtsKeParse::Malformed;
        }
        if ((type == kNtsKeEndOfMessage && length != 0) ||
            ((type == kNtsKeError || type == kNtsKeWarning || type == kNtsKePortRecord) && length != 2)) {
            problem = "record " + std::to_string(type) + " of wrong length";
            return NtsKeParse::Malformed;
        }
        if (size - at - kRecordHeader < length)
            return NtsKeParse::Incomplete;
        const std::uint8_t* body = data + at + kRecordHeader;
        at += kRecordHeader + length;
        const bool twoBytes = length == 2;
        const bool evenList = length % 2 == 0;
        switch (type) {
        case kNtsKeEndOfMessage:
            if (length != 0) {
                problem = "end of message with a body";
                return NtsKeParse::Malformed;
            }
            response.endOfMessage = true;
            break;
        case kNtsKeNextProtocol:
            if (!evenList) {
                problem = "odd next protocol record";
                return NtsKeParse::Malformed;
            }
            ++response.nextProtocolRecords;
            response.nextProtocols = readList(body, length);
            break;
        case kNtsKeError:
        case kNtsKeWarning:
            if (!twoBytes) {
                problem = type == kNtsKeError ? "error record of wrong length" : "warning record of wrong length";
                return NtsKeParse::Malformed;
            }
            (type == kNtsKeError ? response.errorCode : response.warningCode) = read16(body);
            break;
        case kNtsKeAead:
            if (!evenList) {
                problem = "odd AEAD record";
                return NtsKeParse::Malformed;
            }
            ++response.aeadRecords;
            response.aeads = readList(body, length);
            break;
        case kNtsKeNewCookie:
            if (length == 0) {
                problem = "empty cookie";
                return NtsKeParse::Malformed;
            }
            response.cookies.emplace_back(body, body + length);
            break;
        case kNtsKeServerRecord:
            if (length == 0 || length > kServerNameLimit || !response.server.empty()) {
                problem = "bad server record";
                return NtsKeParse::Malformed;
            }
            response.server.assign(reinterpret_cast<const char*>(body), length);
            break;
        case kNtsKePortRecord:
            if (!twoBytes || response.port >= 0) {
                problem = "bad port record";
                return NtsKeParse::Malformed;
            }
            response.port = read16(body);
            break;
        default:
            if (critical) {
                problem = "unknown critical record " + std::to_string(type);
                return NtsKeParse::Malformed;
            }
            break; // unknown and not critical: ignored, as the protocol asks
        }
    }
    return response.endOfMessage ? NtsKeParse::Complete : NtsKeParse::Incomplete;
}

NtsKeVerdict JudgeNtsKeResponse(const NtsKeResponse& response) {
    if (response.errorCode >= 0)
        return NtsKeVerdict::ServerError;
    if (response.warningCode >= 0)
        return NtsKeVerdict::ServerWarning;
    if (response.nextProtocolRecords != 1 || response.nextProtocols.size() != 1 ||
        response.nextProtocols[0] != kNtsProtocolNtpV4)
        return NtsKeVerdict::NoProtocol;
    if (response.aeadRecords != 1 || response.aeads.size() != 1 || response.aeads[0] != kNtsAeadAesSivCmac256)
        return NtsKeVerdict::NoAead;
    if (response.cookies.empty())
        return NtsKeVerdict::NoCookies;
    const bool printableName = std::all_of(response.server.begin(), response.server.end(), [](char c) {
        return c > 0x20 && c < 0x7F && c != '/' && c != '[' && c != ']';
    });
    if (!printableName || response.port == 0)
        return NtsKeVerdict::BadServer;
    return NtsKeVerdict::Usable;
}

std::string NtsKeVerdictText(NtsKeVerdict verdict, const NtsKeResponse& response) {
    switch (verdict) {
    case NtsKeVerdict::Usable:
        return "NTS-KE response accepted";
    case NtsKeVerdict::ServerError:
        return "NTS-KE error " + std::to_string(response.errorCode) + errorName(response.errorCode);
    case NtsKeVerdict::ServerWarning:
        return "NTS-KE warning " + std::to_string(response.warningCode);
    case NtsKeVerdict::NoProtocol:
        return "NTS-KE response without NTPv4 as next protocol";
    case NtsKeVerdict::NoAead:
        return "NTS-KE response without AEAD_AES_SIV_CMAC_256";
    case NtsKeVerdict::NoCookies:
        return "NTS-KE response without cookies";
    case NtsKeVerdict::BadServer:
        return "NTS-KE response names no usable NTP server";
    }
    return {};
}

bool ParseNtpExtensionFields(const std::uint8_t* data, std::size_t size, std::size_t start,
                             std::vector<NtpExtensionField>& fields) {
    fields.clear();
    std::size_t at = start;
    while (at < size) {
        if (size - at < kFieldMinimum)
            return false;
        NtpExtensionField field;
        field.type = read16(data + at);
        field.length = read16(data + at + 2);
        if (field.length < kFieldMinimum || field.length % 4 != 0 || field.length > size - at)
            return false;
        field.offset = at;
        field.bodyOffset = at + kFieldHeader;
        field.bodyLength = field.length - kFieldHeader;
        fields.push_back(field);
        at += field.length;
    }
    return at == size || start >= size;
}

void AppendNtpExtensionField(NtsBytes& packet, std::uint16_t type, const std::uint8_t* body, std::size_t size) {
    const std::size_t length = std::max(kFieldMinimum, padded(kFieldHeader + size));
    put16(packet, type);
    put16(packet, static_cast<std::uint16_t>(length));
    if (size > 0)
        packet.insert(packet.end(), body, body + size);
    packet.resize(packet.size() + (length - kFieldHeader - size), 0);
}

NtsBytes BuildNtsRequestFields(const std::uint8_t* uniqueId, const NtsBytes& cookie, std::size_t placeholders) {
    NtsBytes fields;
    AppendNtpExtensionField(fields, kNtsFieldUniqueIdentifier, uniqueId, kNtsUniqueIdBytes);
    AppendNtpExtensionField(fields, kNtsFieldCookie, cookie.data(), cookie.size());
    const NtsBytes zeros(cookie.size(), 0);
    for (std::size_t i = 0; i < placeholders; ++i)
        AppendNtpExtensionField(fields, kNtsFieldCookiePlaceholder, zeros.data(), zeros.size());
    return fields;
}

NtsBytes BuildNtsAuthenticator(const std::uint8_t* nonce, std::size_t nonceSize, const NtsBytes& sealed) {
    NtsBytes body;
    put16(body, static_cast<std::uint16_t>(nonceSize));
    put16(body, static_cast<std::uint16_t>(sealed.size()));
    body.insert(body.end(), nonce, nonce + nonceSize);
    body.resize(kFieldHeader + padded(nonceSize), 0);
    body.insert(body.end(), sealed.begin(), sealed.end());
    body.resize(kFieldHeader + padded(nonceSize) + padded(sealed.size()), 0);
    NtsBytes field;
    AppendNtpExtensionField(field, kNtsFieldAuthenticator, body.data(), body.size());
    return field;
}

NtsReplyShape SplitNtsReply(const std::uint8_t* data, std::size_t size, const std::uint8_t* uniqueId,
                            NtsReplyParts& parts) {
    parts = NtsReplyParts{};
    constexpr std::size_t kHeader = 48;
    if (data == nullptr || size <= kHeader)
        return NtsReplyShape::NoFields;
    std::vector<NtpExtensionField> fields;
    if (!ParseNtpExtensionFields(data, size, kHeader, fields))
        return NtsReplyShape::BadFields;
    const NtpExtensionField* authenticator = nullptr;
    for (const NtpExtensionField& field : fields) {
        if (authenticator != nullptr)
            return NtsReplyShape::BadAuthenticator; // nothing may follow it unauthenticated
        if (field.type == kNtsFieldUniqueIdentifier) {
            if (parts.uniqueIdMatches || field.bodyLength < kNtsUniqueIdBytes)
                return NtsReplyShape::NotOurs;
            // Our identifier is 32 bytes; the field body is exactly that, padding included.
            parts.uniqueIdMatches = field.bodyLength == kNtsUniqueIdBytes &&
                                    std::equal(uniqueId, uniqueId + kNtsUniqueIdBytes, data + field.bodyOffset);
            if (!parts.uniqueIdMatches)
                return NtsReplyShape::NotOurs;
        } else if (field.type == kNtsFieldAuthenticator) {
            authenticator = &field;
        }
    }
    if (!parts.uniqueIdMatches)
        return NtsReplyShape::NotOurs;
    if (authenticator == nullptr)
        return NtsReplyShape::NoAuthenticator;
    const std::uint8_t* body = data + authenticator->bodyOffset;
    const std::size_t bodyLength = authenticator->bodyLength;
    const std::size_t nonceLength = read16(body);
    const std::size_t sealedLength = read16(body + 2);
    const std::size_t needed = kFieldHeader + padded(nonceLength) + padded(sealedLength);
    if (nonceLength == 0 || sealedLength < kNtsSivTagBytes || needed > bodyLength)
        return NtsReplyShape::BadAuthenticator;
    parts.hasAuthenticator = true;
    parts.associatedLength = authenticator->offset;
    parts.nonce.assign(body + kFieldHeader, body + kFieldHeader + nonceLength);
    const std::uint8_t* sealed = body + kFieldHeader + padded(nonceLength);
    parts.sealed.assign(sealed, sealed + sealedLength);
    return NtsReplyShape::Ok;
}

bool ReadNtsCookies(const std::uint8_t* plaintext, std::size_t size, std::vector<NtsBytes>& cookies) {
    std::vector<NtpExtensionField> fields;
    if (!ParseNtpExtensionFields(plaintext, size, 0, fields))
        return false;
    for (const NtpExtensionField& field : fields)
        if (field.type == kNtsFieldCookie)
            cookies.emplace_back(plaintext + field.bodyOffset, plaintext + field.bodyOffset + field.bodyLength);
    return true;
}
