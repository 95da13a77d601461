#pragma once
// Shared pieces of the fuzz targets: a private scratch folder, an offscreen Qt application
// for the targets that measure or build windows, and a check that turns a broken property
// into a finding.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// A private folder for this process's files, removed when the process ends.
const std::string& ScratchDir();

// Creates the offscreen QApplication once (later calls do nothing).
void EnsureQtApplication();

// Reports `what` and aborts (libFuzzer records the input) when `ok` is false.
void Check(bool ok, const char* what);

// Writes `bytes` to `path`, replacing it.
void WriteFile(const std::string& path, const std::string& bytes);

} // namespace fuzzsupport
