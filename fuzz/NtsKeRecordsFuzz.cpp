// The NTS key-exchange response parser on arbitrary bytes: it never reads past what it is
// given, agrees with itself when the same bytes arrive in two pieces, and what it calls usable
// has every property the client relies on.
#include "FuzzSupport.h"
#include "NtsRecords.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so the sanitizers see any read past the response.
    const std::vector<std::uint8_t> bytes(data, data + size);
    NtsKeResponse response;
    std::string problem;
    const NtsKeParse parse =
        ParseNtsKeResponse(bytes.empty() ? nullptr : bytes.data(), bytes.size(), response, problem);
    fuzzsupport::Check(parse != NtsKeParse::Malformed || !problem.empty(), "malformed without a reason");
    fuzzsupport::Check(parse != NtsKeParse::Complete || response.endOfMessage, "complete without its end");
    fuzzsupport::Check(parse != NtsKeParse::Incomplete || !response.endOfMessage, "incomplete after its end");

    // A prefix is never complete unless the whole is, and never malformed unless the whole is.
    if (!bytes.empty()) {
        const std::size_t cut = bytes[0] % bytes.size();
        NtsKeResponse partial;
        std::string partialProblem;
        const NtsKeParse first = ParseNtsKeResponse(bytes.data(), cut, partial, partialProblem);
        if (first == NtsKeParse::Malformed)
            fuzzsupport::Check(parse == NtsKeParse::Malformed, "a prefix malformed, the whole not");
        if (first == NtsKeParse::Complete)
            fuzzsupport::Check(parse == NtsKeParse::Malformed, "data after a complete response accepted");
    }

    if (parse == NtsKeParse::Complete) {
        const NtsKeVerdict verdict = JudgeNtsKeResponse(response);
        fuzzsupport::Check(!NtsKeVerdictText(verdict, response).empty(), "a verdict without a text");
        if (verdict == NtsKeVerdict::Usable) {
            fuzzsupport::Check(response.errorCode < 0 && response.warningCode < 0, "usable with an error");
            fuzzsupport::Check(!response.cookies.empty(), "usable without cookies");
            fuzzsupport::Check(response.nextProtocols.size() == 1 && response.nextProtocols[0] == kNtsProtocolNtpV4,
                               "usable without NTPv4");
            fuzzsupport::Check(response.aeads.size() == 1 && response.aeads[0] == kNtsAeadAesSivCmac256,
                               "usable without AES-SIV");
            fuzzsupport::Check(response.port != 0 && response.port <= 65535, "usable with port 0");
            for (const auto& cookie : response.cookies)
                fuzzsupport::Check(!cookie.empty(), "an empty cookie");
        }
    }
    return 0;
}
