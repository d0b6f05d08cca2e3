// The tags of the MOD family: the 4 bytes at offset 1080 name the channels,
// and so the layout and the tracker that wrote the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/module.h"

struct TModTag {
  int Channels = 0;  // 0: no tag, a module of 15 samples
  size_t HeaderSize = 600;
  // Startrekker stores its 8-channel patterns as two of 4 and each order
  // entry as twice the pattern number.
  bool PairedPatterns = false;
  TTrackerFamily Family = TTrackerFamily::Soundtracker;
};

// What the tag tells; a tag that names no channels is none.
TModTag FindModTag(const uint8_t* tag);
