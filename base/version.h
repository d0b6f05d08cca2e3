// The program's name, version and release date as its texts show them; the
// values come from the build (CMakeLists.txt).
#pragma once

// The credit used by the usage text and the XM comment.
inline constexpr const char* kAuthorsCredit = "the tuvero authors";
// "tuvero vX.Y.Z [DATE] by ", to be followed by the credit.
extern const char* const kVersionText;
