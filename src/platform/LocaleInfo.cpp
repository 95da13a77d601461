#include "LocaleInfo.h"

#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <utility>

namespace {

const char* envValue(const char* name) {
    const char* value = std::getenv(name);
    return (value && *value) ? value : nullptr;
}

// "de_AT.UTF-8@euro" -> "AT"; empty when the name carries no territory.
std::string territoryOf(const char* localeName) {
    if (!localeName)
        return {};
    std::string name(localeName);
    auto underscore = name.find('_');
    if (underscore == std::string::npos)
        return {};
    std::string territory;
    for (std::size_t i = underscore + 1; i < name.size() && name[i] != '.' && name[i] != '@'; ++i)
        territory += name[i];
    return territory;
}

// The telephone prefix glibc's locale data holds for the named locale, if it is installed.
std::string prefixFromLocaleData(const char* localeName) {
    if (!localeName)
        return {};
    locale_t loc = ::newlocale(LC_TELEPHONE_MASK, localeName, static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        return {};
    std::string prefix;
    if (const char* value = ::nl_langinfo_l(_NL_TELEPHONE_INT_PREFIX, loc))
        prefix = value;
    ::freelocale(loc);
    return prefix;
}

} // namespace

std::string CountryCodeOfTerritory(const std::string& territory) {
    static const std::pair<const char*, const char*> table[] = {
        {"AT", "43"}, {"DE", "49"}, {"CH", "41"}, {"LI", "423"}, {"LU", "352"}, {"BE", "32"},
        {"NL", "31"}, {"FR", "33"}, {"IT", "39"}, {"ES", "34"}, {"PT", "351"}, {"GB", "44"},
        {"IE", "353"}, {"US", "1"},  {"CA", "1"},  {"AU", "61"}, {"NZ", "64"}, {"DK", "45"},
        {"SE", "46"}, {"NO", "47"}, {"FI", "358"}, {"PL", "48"}, {"CZ", "420"}, {"SK", "421"},
        {"HU", "36"}, {"SI", "386"}, {"HR", "385"}, {"RU", "7"},  {"JP", "81"}, {"CN", "86"},
        {"IN", "91"}, {"BR", "55"}, {"MX", "52"}, {"ZA", "27"}, {"GR", "30"}, {"TR", "90"},
    };
    for (const auto& [code, prefix] : table)
        if (territory == code)
            return prefix;
    return {};
}

std::string UserCountryCode() {
    const char* telephone = envValue("LC_ALL");
    if (!telephone)
        telephone = envValue("LC_TELEPHONE");
    if (!telephone)
        telephone = envValue("LANG");
    std::string prefix = prefixFromLocaleData(telephone);
    if (!prefix.empty() && territoryOf(telephone).size() == 2)
        return prefix;

    for (const char* name : {"LC_ALL", "LC_TELEPHONE", "LC_MESSAGES", "LANG"}) {
        std::string territory = territoryOf(envValue(name));
        if (!territory.empty()) {
            std::string code = CountryCodeOfTerritory(territory);
            return code.empty() ? "0" : code; // readable, just not one we have a number for
        }
    }
    return {};
}
