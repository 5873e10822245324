#pragma once
// The one hash and the one probe loop of the program's hash tables. A table
// is a power-of-two array of slots, each holding a position in the caller's
// own storage plus one (0 is free), probed linearly from the hash's home
// slot. The caller keeps the entries and says when one matches; the index
// never moves them. Everything here works at compile time too.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace heftscan {

// 32-bit FNV-1a. Start from kFnvOffset (or any earlier value to continue a
// hash) and feed bytes one at a time or a whole text.
inline constexpr std::uint32_t kFnvOffset = 2166136261u;

constexpr std::uint32_t fnv1a(std::uint32_t h, unsigned char byte) {
  return (h ^ byte) * 16777619u;
}

constexpr std::uint32_t fnv1a(std::uint32_t h, std::string_view s) {
  for (char c : s) h = fnv1a(h, static_cast<unsigned char>(c));
  return h;
}

// Spreads FNV's weak high-to-low bits over the low bits a mask keeps, for
// keys that differ only in a seed or in their last bytes.
constexpr std::uint32_t mixBits(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  return h;
}

inline constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

// The slot where the probe for `hash` stops: the first free one, or the
// first whose position `matches`. `slots` (an array or vector of unsigned
// integers, size a power of two) must have a free slot.
template <class Slots, class Matches>
constexpr std::size_t probeSlot(const Slots& slots, std::uint32_t hash, Matches&& matches) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const auto s = static_cast<std::size_t>(slots[i]);
    if (s == 0 || matches(s - 1)) return i;
  }
}

// The position under `hash` that `matches`, or kNoPosition.
template <class Slots, class Matches>
constexpr std::size_t findPosition(const Slots& slots, std::uint32_t hash, Matches&& matches) {
  const auto s = static_cast<std::size_t>(slots[probeSlot(slots, hash, matches)]);
  return s == 0 ? kNoPosition : s - 1;
}

// Puts `position` in the first free slot of `hash`'s probe sequence.
// `position` + 1 must fit in a slot.
template <class Slots>
constexpr void insertPosition(Slots& slots, std::uint32_t hash, std::size_t position) {
  const std::size_t i = probeSlot(slots, hash, [](std::size_t) { return false; });
  slots[i] = static_cast<typename Slots::value_type>(position + 1);
}

}  // namespace heftscan
