/*
 * Replaces the loop of certain instruments, recognised by exact name together with one loop field
 * of the header. The match looks at the header while the changes go to the sample, so the sample's
 * own loop values must already be filled in.
 */
#include "dmi/loop_corrections.h"

#include <optional>

#include "module/module.h"

namespace {
enum class TField { LoopStart, LoopLength };

struct TLoopCorrection {
  const char* Name;
  // Which header field has to equal Value.
  TField Field;
  uint16_t Value;
  bool PingPong;
  // An empty optional leaves the sample's value from the header in place.
  std::optional<int32_t> LoopStart;
  std::optional<int32_t> LoopLength;
};

// A DMI0018 whose loop length is 14868 gets start 2168, length 8338 and ping-pong; a DMI0040 with
// loop start 4010 only gains ping-pong.
const TLoopCorrection kCorrections[] = {
    {"DMI0011", TField::LoopStart, 3326, true, std::nullopt, 5375},
    {"DMI0063", TField::LoopStart, 720, false, std::nullopt, 6982},
    {"DMI0018", TField::LoopLength, 14868, true, 2168, 8338},
    {"DMI0055", TField::LoopStart, 3394, true, 1897, 4377},
    {"DMI0059", TField::LoopLength, 14864, true, 2168, 8595},
    {"DMI0040", TField::LoopStart, 4010, true, std::nullopt, std::nullopt},
    {"DMI0004", TField::LoopStart, 14856, false, std::nullopt, 7712},
    {"DMI0071", TField::LoopStart, 24, true, 428, 7525},
    {"DMI0022", TField::LoopStart, 4250, true, 905, 4606},
    {"DMI0050", TField::LoopLength, 20000, true, std::nullopt, 20946},
    {"DMI0074", TField::LoopStart, 6614, true, 6339, 738},
    {"DMI0045", TField::LoopStart, 1000, true, 80, 9272},
};

bool Applies(const TLoopCorrection& row, const std::string& name, const TDMIHeader& header) {
  uint16_t field = row.Field == TField::LoopStart ? header.LoopStart : header.LoopLength;
  return name == row.Name && field == row.Value;
}
}  // namespace

void ApplyLoopCorrection(TSample& sample, const std::string& name, const TDMIHeader& header) {
  // Each name stands in the table once, so at most one row can match.
  for (const TLoopCorrection& row : kCorrections) {
    if (!Applies(row, name, header)) continue;
    // A row without a ping-pong mark leaves the flag as it is.
    if (row.PingPong) sample.PingPong = true;
    if (row.LoopStart) sample.LoopStart = *row.LoopStart;
    if (row.LoopLength) sample.LoopLength = *row.LoopLength;
    return;
  }
}
