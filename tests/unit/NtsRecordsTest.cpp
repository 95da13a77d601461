// The NTS wire formats that are ours: key-exchange records and NTP extension fields, with the
// AEAD of the crypto library in the loop where a reply is authenticated.

#include "AeadSivCmac.h"
#include "IdNTS.h"
#include "NtsRecords.h"
#include "TlsClient.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Bytes kEnd = {0x80, 0, 0, 0};
const Bytes kProtocol = {0x80, 1, 0, 2, 0, 0};
const Bytes kAead = {0x80, 4, 0, 2, 0, 15};
const Bytes kCookie = {0, 5, 0, 5, 'c', 'o', 'o', 'k', 'y'};
const Bytes kServer = {0x80, 6, 0, 9, 't', 'i', 'm', 'e', '.', 't', 'e', 's', 't'};
const Bytes kPort = {0x80, 7, 0, 2, 0x01, 0x7B}; // 379

TEST(NtsRecordsTest, TheRequestAsksForNtpV4AndAesSivCmac256) {
    EXPECT_EQ(BuildNtsKeRequest(), join({kProtocol, kAead, kEnd}));
    EXPECT_EQ(NtsExporterContext(false), (Bytes{0, 0, 0, 15, 0}));
    EXPECT_EQ(NtsExporterContext(true), (Bytes{0, 0, 0, 15, 1}));
}

TEST(NtsRecordsTest, AGoodResponseIsIncompleteUntilItsLastByte) {
    const Bytes unknownHarmless = {0x40, 0x10, 0, 1, 'x'}; // not critical: ignored
    const Bytes response = join({kProtocol, kAead, kCookie, unknownHarmless, kCookie, kServer, kPort, kEnd});
    NtsKeResponse parsed;
    std::string problem;
    for (std::size_t size = 0; size < response.size(); ++size)
        ASSERT_EQ(ParseNtsKeResponse(response.data(), size, parsed, problem), NtsKeParse::Incomplete) << size;
    ASSERT_EQ(ParseNtsKeResponse(response.data(), response.size(), parsed, problem), NtsKeParse::Complete);
    EXPECT_EQ(JudgeNtsKeResponse(parsed), NtsKeVerdict::Usable);
    EXPECT_EQ(parsed.cookies, (std::vector<Bytes>{Bytes{'c', 'o', 'o', 'k', 'y'}, Bytes{'c', 'o', 'o', 'k', 'y'}}));
    EXPECT_EQ(parsed.server, "time.test");
    EXPECT_EQ(parsed.port, 379);
}

TEST(NtsRecordsTest, ResponsesThatAreNoResponseOrRefuse) {
    struct Case {
        const char* name;
        Bytes response;
        NtsKeParse parse;
        NtsKeVerdict verdict; // when complete
        const char* text;
    };
    const Case cases[] = {
        {"error record", join({Bytes{0x80, 2, 0, 2, 0, 1}, kEnd}), NtsKeParse::Complete, NtsKeVerdict::ServerError,
         "NTS-KE error 1 (bad request)"},
        {"warning record", join({kProtocol, kAead, kCookie, Bytes{0x80, 3, 0, 2, 0, 7}, kEnd}), NtsKeParse::Complete,
         NtsKeVerdict::ServerWarning, "NTS-KE warning 7"},
        {"no protocol", join({kAead, kCookie, kEnd}), NtsKeParse::Complete, NtsKeVerdict::NoProtocol, ""},
        {"empty protocol list", join({Bytes{0x80, 1, 0, 0}, kAead, kCookie, kEnd}), NtsKeParse::Complete,
         NtsKeVerdict::NoProtocol, ""},
        {"two protocols", join({Bytes{0x80, 1, 0, 4, 0, 0, 0, 1}, kAead, kCookie, kEnd}), NtsKeParse::Complete,
         NtsKeVerdict::NoProtocol, ""},
        {"another AEAD", join({kProtocol, Bytes{0x80, 4, 0, 2, 0, 30}, kCookie, kEnd}), NtsKeParse::Complete,
         NtsKeVerdict::NoAead, ""},
        {"no cookies", join({kProtocol, kAead, kEnd}), NtsKeParse::Complete, NtsKeVerdict::NoCookies, ""},
        {"port 0", join({kProtocol, kAead, kCookie, Bytes{0x80, 7, 0, 2, 0, 0}, kEnd}), NtsKeParse::Complete,
         NtsKeVerdict::BadServer, ""},
        {"server with a blank", join({kProtocol, kAead, kCookie, Bytes{0, 6, 0, 3, 'a', ' ', 'b'}, kEnd}),
         NtsKeParse::Complete, NtsKeVerdict::BadServer, ""},
        {"unknown critical record", join({kProtocol, Bytes{0x80, 0x20, 0x7F, 0xFF}}), NtsKeParse::Malformed,
         NtsKeVerdict::Usable, "unknown critical record 32"},
        {"data after the end", join({kProtocol, kAead, kCookie, kEnd, Bytes{0}}), NtsKeParse::Malformed,
         NtsKeVerdict::Usable, "after the end"},
        {"end with a body", Bytes{0x80, 0, 0, 2, 0, 0}, NtsKeParse::Malformed, NtsKeVerdict::Usable, ""},
        {"long error record", Bytes{0x80, 2, 0, 4, 0, 1, 0, 0}, NtsKeParse::Malformed, NtsKeVerdict::Usable, ""},
        {"empty cookie", join({kProtocol, Bytes{0, 5, 0, 0}, kEnd}), NtsKeParse::Malformed, NtsKeVerdict::Usable, ""},
        {"two port records", join({kPort, kPort}), NtsKeParse::Malformed, NtsKeVerdict::Usable, ""},
        {"odd AEAD list", Bytes{0x80, 4, 0, 3, 0, 15, 0}, NtsKeParse::Malformed, NtsKeVerdict::Usable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NtsKeResponse parsed;
        std::string problem;
        ASSERT_EQ(ParseNtsKeResponse(c.response.data(), c.response.size(), parsed, problem), c.parse) << problem;
        if (c.parse == NtsKeParse::Complete) {
            EXPECT_EQ(JudgeNtsKeResponse(parsed), c.verdict);
            EXPECT_NE(NtsKeVerdictText(c.verdict, parsed).find(c.text), std::string::npos);
        } else {
            EXPECT_NE(problem.find(c.text), std::string::npos) << problem;
        }
    }
    Bytes huge(kNtsKeResponseLimit + 1, 0);
    NtsKeResponse parsed;
    std::string problem;
    EXPECT_EQ(ParseNtsKeResponse(huge.data(), huge.size(), parsed, problem), NtsKeParse::Malformed);
}

TEST(NtsRecordsTest, ExtensionFieldsMustTileThePacket) {
    const Bytes header(48, 0);
    struct Case {
        const char* name;
        Bytes fields;
        bool ok;
        std::size_t count;
    };
    const Case cases[] = {
        {"none", {}, true, 0},
        {"one of 16", {0x01, 0x04, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, 1},
        {"length 12", {0x01, 0x04, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0},
        {"length not a multiple of 4", {0x01, 0x04, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0},
        {"longer than the packet", {0x01, 0x04, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0},
        {"a tail too short for a field", {0x01, 0x04, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packet = join({header, c.fields});
        std::vector<NtpExtensionField> fields;
        EXPECT_EQ(ParseNtpExtensionFields(packet.data(), packet.size(), 48, fields), c.ok);
        if (c.ok) {
            EXPECT_EQ(fields.size(), c.count);
        }
    }
    Bytes field;
    AppendNtpExtensionField(field, 0x0204, Bytes{1, 2, 3, 4, 5}.data(), 5);
    EXPECT_EQ(field, (Bytes{0x02, 0x04, 0, 16, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0}));
}

// A reply as an NTS server builds it: header, our unique identifier, then the authenticator
// with the new cookies sealed under the server-to-client key.
Bytes serverReply(const Bytes& uniqueId, const Bytes& key, const std::vector<Bytes>& cookies) {
    Bytes reply(48, 0);
    reply[0] = 0x24; // version 4, server
    AppendNtpExtensionField(reply, kNtsFieldUniqueIdentifier, uniqueId.data(), uniqueId.size());
    Bytes plaintext;
    for (const Bytes& cookie : cookies)
        AppendNtpExtensionField(plaintext, kNtsFieldCookie, cookie.data(), cookie.size());
    Bytes nonce(kNtsNonceBytes, 0x5A);
    Bytes sealed;
    EXPECT_TRUE(AeadSivSeal(key, nonce.data(), nonce.size(), reply.data(), reply.size(), plaintext.data(),
                            plaintext.size(), sealed));
    const Bytes authenticator = BuildNtsAuthenticator(nonce.data(), nonce.size(), sealed);
    reply.insert(reply.end(), authenticator.begin(), authenticator.end());
    return reply;
}

// What the client does with a reply: true when it is authenticated, with its cookies.
bool authenticated(const Bytes& reply, const Bytes& uniqueId, const Bytes& key, std::vector<Bytes>& cookies) {
    NtsReplyParts parts;
    Bytes plaintext;
    cookies.clear();
    return SplitNtsReply(reply.data(), reply.size(), uniqueId.data(), parts) == NtsReplyShape::Ok &&
           AeadSivOpen(key, parts.nonce.data(), parts.nonce.size(), reply.data(), parts.associatedLength,
                       parts.sealed.data(), parts.sealed.size(), plaintext) &&
           ReadNtsCookies(plaintext.data(), plaintext.size(), cookies);
}

TEST(NtsRecordsTest, AReplyCountsOnlyUnchangedWithOurIdentifierAndTheServersKey) {
    Bytes uniqueId(kNtsUniqueIdBytes);
    Bytes key(kAeadSivKeyBytes);
    ASSERT_TRUE(SecureRandomBytes(uniqueId.data(), uniqueId.size()));
    ASSERT_TRUE(SecureRandomBytes(key.data(), key.size()));
    const std::vector<Bytes> cookies = {Bytes(100, 0xC1), Bytes(100, 0xC2)};
    const Bytes reply = serverReply(uniqueId, key, cookies);
    std::vector<Bytes> got;
    ASSERT_TRUE(authenticated(reply, uniqueId, key, got));
    EXPECT_EQ(got, cookies);

    // Every single bit flipped anywhere: not authenticated.
    for (std::size_t at = 0; at < reply.size(); ++at)
        for (int bit = 0; bit < 8; ++bit) {
            Bytes changed = reply;
            changed[at] ^= static_cast<std::uint8_t>(1 << bit);
            ASSERT_FALSE(authenticated(changed, uniqueId, key, got)) << "byte " << at << " bit " << bit;
        }
    Bytes otherKey = key;
    otherKey[0] ^= 1;
    EXPECT_FALSE(authenticated(reply, uniqueId, otherKey, got));
    Bytes otherId = uniqueId;
    otherId[31] ^= 1;
    NtsReplyParts parts;
    EXPECT_EQ(SplitNtsReply(reply.data(), reply.size(), otherId.data(), parts), NtsReplyShape::NotOurs);
    // Cut short before the authenticator, or with something after it.
    Bytes withoutAuthenticator(reply.begin(), reply.begin() + 48 + 36);
    EXPECT_EQ(SplitNtsReply(withoutAuthenticator.data(), withoutAuthenticator.size(), uniqueId.data(), parts),
              NtsReplyShape::NoAuthenticator);
    Bytes trailing = reply;
    AppendNtpExtensionField(trailing, 0x0204, Bytes(12, 1).data(), 12);
    EXPECT_EQ(SplitNtsReply(trailing.data(), trailing.size(), uniqueId.data(), parts), NtsReplyShape::BadAuthenticator);
}

TEST(NtsRecordsTest, ARequestCarriesIdentifierCookiePlaceholdersAndAVerifyingAuthenticator) {
    Bytes uniqueId(kNtsUniqueIdBytes, 7);
    const Bytes cookie(102, 0xAB); // not a multiple of 4: padded
    const Bytes fields = BuildNtsRequestFields(uniqueId.data(), cookie, 3);
    std::vector<NtpExtensionField> parsed;
    ASSERT_TRUE(ParseNtpExtensionFields(fields.data(), fields.size(), 0, parsed));
    ASSERT_EQ(parsed.size(), 5u);
    EXPECT_EQ(parsed[0].type, kNtsFieldUniqueIdentifier);
    EXPECT_EQ(parsed[1].type, kNtsFieldCookie);
    EXPECT_EQ(parsed[1].length, 108u);
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(parsed[static_cast<std::size_t>(i)].type, kNtsFieldCookiePlaceholder);
        EXPECT_EQ(parsed[static_cast<std::size_t>(i)].length, parsed[1].length); // as long as the cookie
    }
    // The client's authenticator has no plaintext: the tag alone, which verifies.
    Bytes key(kAeadSivKeyBytes, 3);
    Bytes nonce(kNtsNonceBytes, 9);
    Bytes sealed;
    ASSERT_TRUE(AeadSivSeal(key, nonce.data(), nonce.size(), fields.data(), fields.size(), nullptr, 0, sealed));
    EXPECT_EQ(sealed.size(), kAeadSivTagBytes);
    Bytes plaintext{1};
    EXPECT_TRUE(AeadSivOpen(key, nonce.data(), nonce.size(), fields.data(), fields.size(), sealed.data(), sealed.size(),
                            plaintext));
    EXPECT_TRUE(plaintext.empty());
    const Bytes authenticator = BuildNtsAuthenticator(nonce.data(), nonce.size(), sealed);
    EXPECT_EQ(authenticator.size(), 4u + 4u + 16u + 16u);
}

TEST(NtsRecordsTest, EntriesNameTheKeyExchangeHostAndPort) {
    struct Case {
        const char* entry;
        bool ok;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"nts://time.cloudflare.com", true, "time.cloudflare.com", 4460},
        {"NTS://Nts.Netnod.SE:4461", true, "Nts.Netnod.SE", 4461},
        {"nts://127.0.0.1:123", true, "127.0.0.1", 123},
        {"nts://[::1]", true, "::1", 4460},
        {"nts://[2001:db8::1]:4460", true, "2001:db8::1", 4460},
        {"nts://2001:db8::1", true, "2001:db8::1", 4460},
        {"nts://", false, "", 0},
        {"nts://host:", false, "", 0},
        {"nts://host:0", false, "", 0},
        {"nts://host:65536", false, "", 0},
        {"ntp://host", false, "", 0},
        {"nts:/host", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        std::string host;
        int port = 0;
        ASSERT_EQ(SplitNtsServerHost(c.entry, host, port), c.ok);
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
        EXPECT_EQ(IsNtsServerHost(c.entry),
                  std::string(c.entry).rfind("nts://", 0) == 0 || std::string(c.entry).rfind("NTS://", 0) == 0);
    }
}

} // namespace
