#pragma once
// What the program asks of the user's regional settings.

#include <string>

// Telephone country code of the user's locale ("43", "49", "41", "1", ...); empty when it
// cannot be told. Read from LC_TELEPHONE, else from the territory of LC_ALL, LC_MESSAGES
// or LANG; "0" for a territory without a known number.
std::string UserCountryCode();

// Maps a locale's territory ("AT", "DE", "CH", "GB", ...) to its telephone country code;
// empty for an unknown territory.
std::string CountryCodeOfTerritory(const std::string& territory);
