#include "TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {
namespace {

std::string g_root;

void removeRoot() {
    if (!g_root.empty() && std::getenv("KELVARI_KEEP_TEMP") == nullptr) {
        std::error_code ignored;
        std::filesystem::remove_all(g_root, ignored);
    }
}

std::string makeSub(const std::string& name, mode_t mode) {
    std::string path = g_root + "/" + name;
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), mode);
    return path;
}

} // namespace

void InstallTempHome() {
    if (!g_root.empty())
        return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvari-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    g_root = pattern;
    std::atexit(removeRoot);

    ::setenv("HOME", makeSub("home", 0700).c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", makeSub("home/.config", 0700).c_str(), 1);
    ::setenv("XDG_DATA_HOME", makeSub("home/.local/share", 0700).c_str(), 1);
    ::setenv("XDG_CACHE_HOME", makeSub("home/.cache", 0700).c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", makeSub("etc-xdg", 0755).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", makeSub("runtime", 0700).c_str(), 1);
    ::setenv("KELVARI_CLOCK", "dry", 1);
}

const std::string& TempRoot() { return g_root; }

std::string DefaultIniPath() { return g_root + "/Kelvari.ini"; }

std::string MakeTempDir(const std::string& hint) {
    static int counter = 0;
    std::string name = "t";
    name += std::to_string(++counter) + "-" + hint;
    return makeSub(name, 0700);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace testsupport
