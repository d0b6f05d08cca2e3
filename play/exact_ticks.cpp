#include "play/exact_ticks.h"

#include <numeric>

namespace {

// Beyond this base a fraction is kept to the nearest 1/Base: only a module
// that cycles through many tempos gets there, and the error stays far below
// a tick.
constexpr int64_t kMaxBase = int64_t{1} << 30;

}  // namespace

bool TExactTicks::AddWithinBase(int64_t numerator, int64_t denominator) {
  // Rows' numerators and tempos: 32-bit division is the quicker.
  if (numerator < 0 || numerator > UINT32_MAX || denominator <= 0 || denominator > UINT32_MAX) return false;
  const uint32_t n = static_cast<uint32_t>(numerator);
  const uint32_t d = static_cast<uint32_t>(denominator);
  const uint32_t base = static_cast<uint32_t>(Base);
  const uint32_t scale = base / d;
  if (scale * d != base) return false;
  Whole += n / d;
  // Both terms are below the base, which is at most 2^30.
  uint32_t part = static_cast<uint32_t>(Part) + n % d * scale;
  if (part >= base) {
    ++Whole;
    part -= base;
  }
  Part = static_cast<int32_t>(part);
  return true;
}

void TExactTicks::Add(int64_t numerator, int64_t denominator) {
  // A row of a tempo the base already holds: no gcd for most rows.
  if (AddWithinBase(numerator, denominator)) return;
  Whole += numerator / denominator;
  int64_t rest = numerator % denominator;
  if (rest == 0) return;
  int64_t part = Part;
  int64_t base = Base;
  int64_t common = std::lcm(base, denominator);
  if (common > kMaxBase) {
    // Whether the sum is rounded, and to what, goes by its lowest terms.
    const int64_t g = std::gcd(rest, denominator);
    rest /= g;
    denominator /= g;
    const int64_t h = std::gcd(part, base);
    part /= h;
    base /= h;
    common = std::lcm(base, denominator);
  }
  if (common <= kMaxBase) {
    part = part * (common / base) + rest * (common / denominator);
    base = common;
  } else {
    // rest / denominator to the nearest 1/Base.
    part += (2 * rest * base + denominator) / (2 * denominator);
  }
  // Both terms were below the base.
  if (part >= base) {
    ++Whole;
    part -= base;
  }
  Part = static_cast<int32_t>(part);
  Base = static_cast<int32_t>(base);
}

int64_t TExactTicks::Rounded() const {
  const int64_t twicePart = 2 * static_cast<int64_t>(Part);
  if (twicePart < Base) return Whole;
  if (twicePart > Base) return Whole + 1;
  return Whole % 2 == 0 ? Whole : Whole + 1;
}
