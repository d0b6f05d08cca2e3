#include "module/module_formats.h"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "module/module.h"
#include "platform/platform.h"

namespace {

// Ice Tracker, S3M and IT before MOD: the MOD row takes nearly every file.
// Each of them leaves to the MOD row the files it read before them.
constexpr std::array<TModuleFormat, 5> kFormats{{
    {"XM", ProbeXM, ReadXM, "an XM module", ".xm"},
    {"Ice", ProbeIce, ReadIce, "a MOD module", ".mod"},
    {"S3M", ProbeS3M, ReadS3M, "an S3M module", ".s3m"},
    {"IT", ProbeIT, ReadIT, "an IT module", ".it"},
    {"MOD", ProbeMOD, ReadMOD, "a MOD module", ".mod"},
}};

// On false the caller (LoadGuarded) leaves the module cleared.
bool ReadFormats(TXMModule& module, const uint8_t* buffer, size_t size, const TLoadOptions& options,
                 TLoadReport& report) {
  report = TLoadReport();
  const TByteReader file(buffer, size);
  for (const TModuleFormat& format : kFormats) {
    TProbeResult probe = format.Probe(file);
    if (probe == TProbeResult::NoMatch) continue;
    if (probe == TProbeResult::CutShort) report.Failure = TLoadFailure::CutShort;
    if (probe != TProbeResult::Match) break;
    module.Clear();
    TByteReader cursor = file;
    if (format.Read(cursor, module, options, report)) {
      report.Format = &format;
      return true;
    }
    break;
  }
  if (report.Failure == TLoadFailure::None) report.Failure = TLoadFailure::NotAModule;
  return false;
}

// Closes the file on every way out of the load.
struct TOpenFile {
  explicit TOpenFile(platform::FileHandle handle) : Handle(handle) {}
  ~TOpenFile() { platform::CloseFile(Handle); }
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;
  platform::FileHandle Handle;
};

// One read of the whole file (its count is 32-bit), then the table.
bool ReadWholeFile(TXMModule& module, platform::FileHandle handle, const TLoadOptions& options,
                   TLoadReport& report) {
  TOpenFile file(handle);
  uint64_t size = platform::GetFileSize(file.Handle);
  report.Failure = TLoadFailure::CannotBeRead;
  if (size > UINT32_MAX) return false;
  // Not zeroed first: the read fills every byte, or the load fails.
  platform::FileBuffer bytes(static_cast<size_t>(size));
  if (bytes.Data() == nullptr) {
    report.Failure = TLoadFailure::OutOfMemory;
    return false;
  }
  if (platform::ReadFile(file.Handle, bytes.Data(), static_cast<uint32_t>(size)) !=
      static_cast<int64_t>(size))
    return false;
  return ReadFormats(module, bytes.Data(), static_cast<size_t>(size), options, report);
}

// The one place where running out of memory during a load is turned into a
// failed load: the module is left cleared.
template <typename TLoad>
bool LoadGuarded(TXMModule& module, TLoadReport& report, TLoad load) {
  bool ok = false;
  try {
    ok = load();
  } catch (const std::bad_alloc&) {
    ok = false;
    report.Failure = TLoadFailure::OutOfMemory;
  }
  if (!ok) {
    module.Clear();
    TLoadFailure failure = report.Failure;
    report = TLoadReport();
    report.Failure = failure;
  }
  return ok;
}

}  // namespace

std::span<const TModuleFormat> ModuleFormats() {
  return kFormats;
}

bool TXMModule::LoadFromMemory(const uint8_t* buffer, size_t size, const TLoadOptions& options,
                               TLoadReport& report) {
  return LoadGuarded(*this, report, [&] { return ReadFormats(*this, buffer, size, options, report); });
}

bool TXMModule::LoadFromMemory(const uint8_t* buffer, size_t size, TLoadReport& report) {
  return LoadFromMemory(buffer, size, TLoadOptions(), report);
}

bool TXMModule::LoadFromMemory(const uint8_t* buffer, size_t size) {
  TLoadReport report;
  return LoadFromMemory(buffer, size, report);
}

bool TXMModule::LoadFromFile(const std::string& fileName, const TLoadOptions& options, TLoadReport& report) {
  report = TLoadReport();
  platform::FileHandle file = platform::OpenFileForReading(fileName);
  // A file that cannot be opened leaves the module as it was.
  if (file == platform::kInvalidFile) {
    report.Failure = TLoadFailure::CannotBeRead;
    return false;
  }
  return LoadGuarded(*this, report, [&] { return ReadWholeFile(*this, file, options, report); });
}

bool TXMModule::LoadFromFile(const std::string& fileName, TLoadReport& report) {
  return LoadFromFile(fileName, TLoadOptions(), report);
}

bool TXMModule::LoadFromFile(const std::string& fileName) {
  TLoadReport report;
  return LoadFromFile(fileName, report);
}
