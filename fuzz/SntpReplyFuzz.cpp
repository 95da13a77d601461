// The SNTP reply check on arbitrary datagrams: it never reads past the bytes it is given, a
// reply it calls usable has every property the client relies on, every verdict has its text,
// and the timestamps and the offset it leads to are computed without overflow.
#include "FuzzSupport.h"
#include "SntpPacket.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::uint64_t ours = input.ConsumeIntegral<std::uint64_t>();
    const bool echoOurs = input.ConsumeBool(); // reach the checks behind the originate match
    const std::int64_t t1 = input.ConsumeIntegralInRange<std::int64_t>(0, 4300000000000000000);
    const std::int64_t t4 = t1 + input.ConsumeIntegralInRange<std::int64_t>(0, 10000000000);
    // An exact-size copy, so the sanitizers see any read past the datagram.
    std::vector<std::uint8_t> datagram = input.ConsumeRemainingBytes<std::uint8_t>();
    if (echoOurs && datagram.size() >= 32)
        for (int i = 0; i < 8; ++i)
            datagram[24 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ours >> (56 - 8 * i));

    const SntpReply reply = CheckSntpReply(datagram.empty() ? nullptr : datagram.data(), datagram.size(), ours);
    fuzzsupport::Check(!SntpVerdictText(reply).empty(), "a verdict without a text");
    fuzzsupport::Check(datagram.size() >= kSntpPacketSize || reply.verdict == SntpVerdict::TooShort,
                       "a short datagram judged as a reply");
    if (reply.verdict == SntpVerdict::Usable) {
        fuzzsupport::Check(reply.mode == 4 && (reply.version == 3 || reply.version == 4), "mode or version");
        fuzzsupport::Check(reply.stratum >= 1 && reply.stratum <= 15 && reply.leap != 3, "stratum or leap");
        fuzzsupport::Check(reply.originateTimestamp == ours && reply.transmitTimestamp != 0, "timestamps");
    }
    if (reply.verdict == SntpVerdict::KissOfDeath) {
        fuzzsupport::Check(reply.stratum == 0 && reply.originateTimestamp == ours, "a kiss not meant for us");
        fuzzsupport::Check(reply.kissCode.size() <= 4, "kiss code longer than four characters");
        for (char c : reply.kissCode)
            fuzzsupport::Check(c >= 0x20 && c < 0x7F, "unprintable kiss code");
    }
    if (!IsForeignDatagram(reply.verdict))
        fuzzsupport::Check(reply.mode == 4 && reply.originateTimestamp == ours, "an answer that is not ours");

    // The arithmetic the client does with what it got (UBSan reports any overflow).
    const std::int64_t t2 = NtpTimestampToUnixNs(reply.receiveTimestamp);
    const std::int64_t t3 = NtpTimestampToUnixNs(reply.transmitTimestamp);
    (void)SntpOffsetNs(t1, t2, t3, t4);
    (void)SntpRoundTripNs(t1, t2, t3, t4);
    // Back to the wire: the same seconds, the fraction within the rounding of nanoseconds.
    const std::uint64_t back = UnixNsToNtpTimestamp(t3);
    fuzzsupport::Check((back >> 32) == (reply.transmitTimestamp >> 32), "timestamp seconds changed");
    const auto fraction = static_cast<std::int64_t>(reply.transmitTimestamp & 0xFFFFFFFFu);
    const auto fractionBack = static_cast<std::int64_t>(back & 0xFFFFFFFFu);
    fuzzsupport::Check(fraction - fractionBack >= 0 && fraction - fractionBack <= 8, "timestamp fraction changed");
    return 0;
}
