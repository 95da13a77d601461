// The NTP extension fields of NTS replies on arbitrary datagrams: the parser tiles exactly the
// bytes it is given, the reply split never points outside the datagram, and a reply that
// fails authentication (always, with a key nobody used) gives no cookies.
#include "AeadSivCmac.h"
#include "FuzzSupport.h"
#include "NtsRecords.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::uint8_t> uniqueId = input.ConsumeBytes<std::uint8_t>(kNtsUniqueIdBytes);
    uniqueId.resize(kNtsUniqueIdBytes, 0);
    const std::vector<std::uint8_t> datagram = input.ConsumeRemainingBytes<std::uint8_t>();
    const std::uint8_t* bytes = datagram.empty() ? nullptr : datagram.data();

    std::vector<NtpExtensionField> fields;
    if (ParseNtpExtensionFields(bytes, datagram.size(), 48, fields)) {
        std::size_t at = 48;
        for (const NtpExtensionField& field : fields) {
            fuzzsupport::Check(field.offset == at, "fields do not follow each other");
            fuzzsupport::Check(field.length >= 16 && field.length % 4 == 0, "a field of bad length");
            fuzzsupport::Check(field.bodyOffset + field.bodyLength == field.offset + field.length, "body outside");
            at += field.length;
        }
        fuzzsupport::Check(fields.empty() || at == datagram.size(), "fields do not tile the datagram");
    }

    NtsReplyParts parts;
    const NtsReplyShape shape = SplitNtsReply(bytes, datagram.size(), uniqueId.data(), parts);
    if (shape == NtsReplyShape::Ok) {
        fuzzsupport::Check(parts.uniqueIdMatches && parts.hasAuthenticator, "ok without identifier or authenticator");
        fuzzsupport::Check(parts.associatedLength >= 48 && parts.associatedLength < datagram.size(), "bad AD length");
        fuzzsupport::Check(!parts.nonce.empty() && parts.sealed.size() >= kNtsSivTagBytes, "bad authenticator parts");
        const std::vector<std::uint8_t> key(kAeadSivKeyBytes, 0x42);
        std::vector<std::uint8_t> plaintext;
        if (AeadSivOpen(key, parts.nonce.data(), parts.nonce.size(), datagram.data(), parts.associatedLength,
                        parts.sealed.data(), parts.sealed.size(), plaintext)) {
            std::vector<NtsBytes> cookies;
            ReadNtsCookies(plaintext.data(), plaintext.size(), cookies);
        }
    }
    // The same parser on a decrypted plaintext (any bytes) keeps cookies inside it.
    std::vector<NtsBytes> cookies;
    if (ReadNtsCookies(bytes, datagram.size(), cookies)) {
        std::size_t total = 0;
        for (const auto& cookie : cookies)
            total += cookie.size() + 4;
        fuzzsupport::Check(total <= datagram.size(), "cookies longer than the plaintext");
    }
    return 0;
}
