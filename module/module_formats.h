// The module formats the program reads, as an ordered table of rows: each a
// probe that tells the format from the first bytes and a reader that fills
// the module. TXMModule::LoadFromFile and LoadFromMemory run the table; a
// new format is a file of its own with its probe and reader, declared here,
// and one row in module_formats.cpp.
#pragma once

#include <span>

#include "io/byte_reader.h"

class TXMModule;
struct TLoadOptions;
struct TLoadReport;

enum class TProbeResult {
  Match,
  NoMatch,
  // Too short to tell: the file is refused, not offered to later rows, so a
  // cut-off file of one format is never read as another.
  TooShort,
  // Bears the format's mark but ends inside its header: refused as well,
  // reported as cut short.
  CutShort,
};

struct TModuleFormat {
  const char* Name;
  TProbeResult (*Probe)(const TByteReader& file);
  // Runs from offset 0 on a cleared module; false when the file turns out
  // not to be a module of the format (report.Failure says why when it is
  // more than that). A loaded file notes in the report what it needed.
  bool (*Read)(TByteReader& file, TXMModule& module, const TLoadOptions& options, TLoadReport& report);
  // How messages name such a file ("an XM module") and the extension that
  // converts it backward (".xm").
  const char* Kind;
  const char* Extension;
};

// In the order they are tried.
std::span<const TModuleFormat> ModuleFormats();

TProbeResult ProbeXM(const TByteReader& file);
bool ReadXM(TByteReader& file, TXMModule& module, const TLoadOptions& options, TLoadReport& report);
TProbeResult ProbeIce(const TByteReader& file);
bool ReadIce(TByteReader& file, TXMModule& module, const TLoadOptions& options, TLoadReport& report);
TProbeResult ProbeMOD(const TByteReader& file);
bool ReadMOD(TByteReader& file, TXMModule& module, const TLoadOptions& options, TLoadReport& report);
TProbeResult ProbeS3M(const TByteReader& file);
bool ReadS3M(TByteReader& file, TXMModule& module, const TLoadOptions& options, TLoadReport& report);
TProbeResult ProbeIT(const TByteReader& file);
bool ReadIT(TByteReader& file, TXMModule& module, const TLoadOptions& options, TLoadReport& report);
