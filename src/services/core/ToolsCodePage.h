#pragma once
// The one place where text changes encoding. Inside, every text the program computes,
// stores or compares is a std::string of Windows-1252 bytes (one byte, one character).
// Source files are UTF-8, so German literals pass through W(); widgets, file names,
// process arguments and the console get UTF-8 (or QString, see ToolsQtText.h).

#include <string>
#include <string_view>

// Unicode code point of a Windows-1252 byte (the five unassigned bytes map to themselves).
char32_t Cp1252ToUnicode(unsigned char byte);

// Windows-1252 byte of a code point; `fallback` when the code page has no such character.
unsigned char UnicodeToCp1252(char32_t codePoint, unsigned char fallback = '?');

std::string Cp1252ToUtf8(std::string_view cp1252);
std::string Utf8ToCp1252(std::string_view utf8);

// A UTF-8 literal of the program's source as the program's Windows-1252 text.
inline std::string W(std::string_view utf8Literal) { return Utf8ToCp1252(utf8Literal); }
