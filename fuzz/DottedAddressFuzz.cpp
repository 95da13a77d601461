// The dotted IPv4 forms a TIME server's address may take in the settings: the program reads
// the usual form itself and leaves the others to the C library, and writes addresses itself.
// The C library's inet_aton and inet_ntop are the truth for every input.
#include "FuzzSupport.h"
#include "NetAddress.h"
#include "Sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::uint32_t address = 0;
    const bool read = ParseDottedAddress(text, address);
    in_addr expected{};
    const bool known = text.find('\0') == std::string::npos && ::inet_aton(text.c_str(), &expected) != 0;
    fuzzsupport::Check(read == known, "ParseDottedAddress and inet_aton disagree on a text");
    if (read)
        fuzzsupport::Check(address == ntohl(expected.s_addr), "ParseDottedAddress reads another address");

    // The written form of any address is inet_ntop's and reads back as the same address.
    std::uint32_t any = 0;
    std::memcpy(&any, data, std::min<std::size_t>(size, 4));
    const in_addr a{htonl(any)};
    char written[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, written, sizeof written);
    const std::string ours = AddressToText(any);
    fuzzsupport::Check(ours == written, "AddressToText differs from inet_ntop");
    fuzzsupport::Check(NetAddressText(NetAddressFromIPv4(any, 0)) == ours, "NetAddressText differs from AddressToText");
    std::uint32_t back = 0;
    fuzzsupport::Check(ParseDottedAddress(ours, back) && back == any, "a written address does not read back");
    return 0;
}
