// The temporary files that exist now, for the handler of an interrupt (a
// signal handler, or the console-event thread on Windows): copies of their
// names, each in a slot of its own. The slots are lock-free atomics, so the
// handler may walk them at any moment.
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace platform {

class TTemporarySlots {
 public:
  // The slot that now holds a copy of name; -1 when every slot is taken, and
  // that file is then not removed by an interrupt.
  int Track(const std::string& name) {
    char* copy = static_cast<char*>(std::malloc(name.size() + 1));
    if (copy == nullptr) return -1;
    std::memcpy(copy, name.c_str(), name.size() + 1);
    for (int i = 0; i < kSlots; ++i) {
      char* expected = nullptr;
      if (Slots[i].compare_exchange_strong(expected, copy)) return i;
    }
    std::free(copy);
    return -1;
  }

  // The name is gone (placed or removed).
  void Drop(int slot) {
    if (slot >= 0) std::free(Slots[slot].exchange(nullptr));
  }

  void Track(OutputFile& out) { out.Tracked = Track(out.Temporary); }
  void Drop(OutputFile& out) {
    Drop(out.Tracked);
    out.Tracked = -1;
    out.Temporary.clear();
  }

  // For the handler: each name tracked now. With take, the names leave their
  // slots (and are never freed: the process ends).
  template <typename TRemove>
  void ForEach(bool take, TRemove remove) {
    for (std::atomic<char*>& slot : Slots) {
      const char* name = take ? slot.exchange(nullptr) : slot.load();
      if (name != nullptr) remove(name);
    }
  }

 private:
  static constexpr int kSlots = 256;
  std::atomic<char*> Slots[kSlots] = {};
};

}  // namespace platform
