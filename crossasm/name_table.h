// Names to small numbers (a mnemonic's rows, a symbol's place) in one
// open-addressed array: a lookup hashes the name once and compares the text
// only where the hash agrees, and adding a name allocates nothing but the
// array's growth. The table keeps views: the names' text must outlive it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace crossasm {

class NameTable {
 public:
  static constexpr int32_t kAbsent = -1;

  // The number stored for name, or kAbsent.
  int32_t Find(std::string_view name) const {
    if (slots_.empty()) return kAbsent;
    uint32_t hash = Hash(name);
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.Number == kAbsent) return kAbsent;
      if (slot.Hash == hash && slot.Name == name) return slot.Number;
    }
  }

  // Stores number for name, in place of the one it had.
  void Set(std::string_view name, int32_t number) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    uint32_t hash = Hash(name);
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.Number == kAbsent) {
        slot = Slot{name, hash, number};
        ++count_;
        return;
      }
      if (slot.Hash == hash && slot.Name == name) {
        slot.Number = number;
        return;
      }
    }
  }

 private:
  struct Slot {
    std::string_view Name;
    uint32_t Hash = 0;
    int32_t Number = kAbsent;  // kAbsent: the slot is free
  };

  // FNV-1a: names are short, and this is a few instructions a character.
  static uint32_t Hash(std::string_view name) {
    uint32_t hash = 2166136261u;
    for (char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    return hash;
  }

  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(old.empty() ? 256 : 2 * old.size());
    mask_ = slots_.size() - 1;
    count_ = 0;
    for (const Slot& slot : old)
      if (slot.Number != kAbsent) Set(slot.Name, slot.Number);
  }

  std::vector<Slot> slots_;  // a power of two long, at most half full
  size_t mask_ = 0;          // slots_.size() - 1
  size_t count_ = 0;         // slots in use
};

}  // namespace crossasm
