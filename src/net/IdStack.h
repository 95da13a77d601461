#pragma once
// The socket layer's shared rules: the texts of the socket error numbers, the error check
// every socket call goes through, and host name resolution.

#include <cstdint>
#include <initializer_list>
#include <string>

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
// else goes to the system resolver, whose first IPv4 answer is used. A failed lookup raises
// EIdSocketError 11001.
std::string ResolveHostAddress(const std::string& host);
