// The fixed parts of a WAD archive, declared once for the reader and the
// writer: the header at offset 0 and the 16-byte records of the directory.
#pragma once

#include <cstddef>

#include "io/field_layout.h"

namespace wad_header {
constexpr TField kSignature{0, 4};  // "IWAD" or "PWAD"
constexpr TField kLumpCount{4, 4};
constexpr TField kDirectoryOffset{8, 4};
}  // namespace wad_header

namespace wad_record {
constexpr TField kLumpOffset{0, 4};
constexpr TField kLumpSize{4, 4};
constexpr TField kLumpName{8, 8};  // zero-padded, not always zero-ended
}  // namespace wad_record

// The bytes of a stored lump name.
inline constexpr size_t kLumpNameBytes = wad_record::kLumpName.Width;
constexpr size_t kWadHeaderSize = wad_header::kDirectoryOffset.End();
constexpr size_t kWadRecordSize = wad_record::kLumpName.End();
static_assert(kWadHeaderSize == 12 && kWadRecordSize == 16);
