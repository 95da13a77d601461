#include "IdStack.h"

#include "IdException.h"
#include "Sockets.h"

#include <algorithm>
#include <cctype>

namespace {
int g_lastError = 0;

struct ErrorText {
    int number;
    const char* text;
};

// The error numbers the layer reports and their texts (10035 ends with a blank, 10066 has no
// full stop: both as the texts have always been).
constexpr ErrorText kErrorTexts[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block. "},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10059, "Too many references, cannot splice."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "Too many levels of symbolic links."},
    {10063, "File name too long."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "Directory not empty"},
    {11001, "Host not found."},
};
} // namespace

std::string SocketErrorText(int errorNumber) {
    for (const auto& entry : kErrorTexts)
        if (entry.number == errorNumber)
            return entry.text;
    return {};
}

std::string SocketErrorMessage(int errorNumber) {
    return "Socket Error # " + std::to_string(errorNumber) + "\r\n" + SocketErrorText(errorNumber);
}

void RaiseSocketError(int errorNumber) {
    throw EIdSocketError(errorNumber, SocketErrorMessage(errorNumber));
}

bool CheckForSocketError(long result, std::initializer_list<int> tolerated) {
    if (result != -1)
        return false;
    g_lastError = SocketLastError();
    if (std::find(tolerated.begin(), tolerated.end(), g_lastError) != tolerated.end())
        return true;
    RaiseSocketError(g_lastError);
}

int LastSocketError() {
    return g_lastError;
}

std::vector<NetAddress> ResolveHostAddressList(const std::string& host) {
    std::string upper = host;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper == "LOCALHOST")
        return {NetAddressFromIPv4(0x7F000001, 0)};
    std::uint32_t address = 0;
    if (ParseDottedAddress(host, address))
        return {NetAddressFromIPv4(address, 0)};
    NetAddress ipv6;
    const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
    if (ParseIPv6Literal(bracketed ? host.substr(1, host.size() - 2) : host, ipv6))
        return {ipv6};
    std::vector<NetAddress> addresses;
    if (ResolveHostAddresses(host, addresses) != 0) {
        g_lastError = kSocketErrorHostNotFound;
        RaiseSocketError(g_lastError);
    }
    return addresses;
}

std::string ResolveHostAddress(const std::string& host) {
    return NetAddressText(ResolveHostAddressList(host).front());
}

bool IsUnreachableAddressError(int errorNumber) {
    switch (errorNumber) {
    case 10047: // address family not supported (no IPv6 here)
    case 10049: // cannot assign requested address
    case 10050: // network is down
    case 10051: // network is unreachable
    case 10061: // connection refused
    case 10064: // host is down
    case 10065: // no route to host
        return true;
    default:
        return false;
    }
}
