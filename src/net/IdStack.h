#pragma once
// The socket layer's shared rules: the texts of the socket error numbers, the error check
// every socket call goes through, and host name resolution.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "NetAddress.h"

// The English text of a WinSock-style error number ("Connection refused." for 10061), empty
// for numbers outside the table.
std::string SocketErrorText(int errorNumber);

// "Socket Error # <n>\r\n<text>".
std::string SocketErrorMessage(int errorNumber);

// Raises EIdSocketError for `errorNumber`.
[[noreturn]] void RaiseSocketError(int errorNumber);

// The check after a socket call: a result other than -1 is success (false). On -1 the last
// error number is fetched; if it is one of `tolerated` the call returns true, else it raises
// EIdSocketError.
bool CheckForSocketError(long result, std::initializer_list<int> tolerated = {});

// The last error number seen by CheckForSocketError.
int LastSocketError();

// The dotted address of `host`: "LOCALHOST" in any letter case is "127.0.0.1"; the dotted
// forms a, a.b, a.b.c and a.b.c.d are taken as they are (written out as four parts); anything
// else goes to the system resolver, whose first answer is used (IPv4 before IPv6). A failed lookup raises
// EIdSocketError 11001.
std::string ResolveHostAddress(const std::string& host);

// Every address to try for `host`, in order: "LOCALHOST" and the dotted forms as above, an
// IPv6 address (also in brackets) as it is, anything else the resolver's IPv4 addresses, then
// its IPv6 ones. A name without addresses raises EIdSocketError 11001.
std::vector<NetAddress> ResolveHostAddressList(const std::string& host);

// Whether a failure to reach one address of a name is worth trying the next one for: the
// address cannot be reached from here (refused, unreachable, no such family). A timeout is
// not: it has already cost the whole wait.
bool IsUnreachableAddressError(int errorNumber);
