// Exact tick arithmetic: sums of rows at any tempo, with no error that adds
// up over a song.
#include "play/exact_ticks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "play/player.h"

// Halves go to the even neighbour: 1/2 gives 0, while 3/2 and 5/2 both give 2. Rounding halves up
// would give 1, 2 and 3.
TEST(ExactTicks, RoundToTheNearestTickHalvesToEven) {
  struct TTicksCase {
    std::vector<std::pair<int64_t, int64_t>> Added;  // numerator, denominator
    int64_t Rounded;
  };
  // The last case mixes four denominators: 5.1875 + 5.0303 + 4.7429 + 4.4865 is 19.4471, so 19.
  const std::vector<TTicksCase> cases = {
      {{{1, 2}}, 0},
      {{{3, 2}}, 2},
      {{{5, 2}}, 2},
      {{{166, 125}, {166, 150}}, 2},   // 2.434
      {{{996, 125}, {996, 125}}, 16},  // 15.936
      {{{1, 3}, {1, 6}}, 0},           // exactly a half
      {{{1, 3}, {1, 6}, {1, 1}}, 2},   // 1.5
      {{{166, 32}, {166, 33}, {166, 35}, {166, 37}}, 19},
  };
  for (const TTicksCase& c : cases) {
    TExactTicks ticks;
    for (auto [numerator, denominator] : c.Added) ticks.Add(numerator, denominator);
    EXPECT_EQ(ticks.Rounded(), c.Rounded);
    // Whole ticks must have been carried out of the fraction after each addition.
    EXPECT_LT(ticks.Part, ticks.Base);
  }
}

namespace {

// The sum kept in lowest terms after every addition, as plainly as it can be
// written: past a base of 2^30 the addend is rounded to the nearest 1/base.
struct TReferenceTicks {
  // The sum is Whole + Part / Base, with 0 <= Part < Base after each Add.
  int64_t Whole = 0;
  int64_t Part = 0;
  int64_t Base = 1;
  bool Rounded = false;  // some addend was

  // Adding 1/3 and then 1/6: the common base is 6, Part becomes 1 x 2 + 1 x 1 = 3, and 3/6 is
  // reduced to 1/2. Needs a numerator that is not negative and a denominator above 0.
  void Add(int64_t numerator, int64_t denominator) {
    Whole += numerator / denominator;
    int64_t rest = numerator % denominator;
    // With no rest the gcd is the denominator itself, which becomes 1. A whole number of ticks
    // therefore never enlarges the base or causes rounding.
    const int64_t g = std::gcd(rest, denominator);
    rest /= g;
    denominator /= g;
    const int64_t common = std::lcm(Base, denominator);
    // The limit also lets Part and Base fit the int32_t fields they are cast to in the comparison
    // below.
    if (common <= (int64_t{1} << 30)) {
      Part = Part * (common / Base) + rest * (common / denominator);
      Base = common;
    } else {
      // Base stays as it is. Adding half the divisor before the division rounds to nearest, and an
      // exact half goes up.
      Part += (2 * rest * Base + denominator) / (2 * denominator);
      Rounded = true;
    }
    // Part was below Base and the addend is at most Base, so at most one tick is carried.
    Whole += Part / Base;
    Part %= Base;
    // Reducing each time lets the base shrink again. When Part is 0 the gcd is Base, and the
    // fraction goes back to 0/1.
    const int64_t h = std::gcd(Part, Base);
    Part /= h;
    Base /= h;
  }
};

// A row as AddLength adds it: the first tick at its own tempo.
struct TTickRow {
  int64_t Speed;
  int64_t FirstTempo;
  int64_t Tempo;
  // How often the row is played in all, so a row lasts Speed x Repeats ticks, of which only the
  // very first runs at FirstTempo.
  int64_t Repeats = 1;
};

std::vector<TTickRow> RowsOfOneTempo(int count, int64_t speed, int64_t tempo) {
  return std::vector<TTickRow>(static_cast<size_t>(count), TTickRow{speed, tempo, tempo});
}

// The speed changes from pass to pass, 3 to 7 when started at 3, so one tempo meets different
// numerators.
std::vector<TTickRow> CycledTempos(const std::vector<int64_t>& tempos, int passes, int64_t speed) {
  std::vector<TTickRow> rows;
  for (int p = 0; p < passes; ++p)
    for (int64_t t : tempos) rows.push_back({speed + p % 5, t, t});
  return rows;
}

// Speeds 1..31, pattern delays up to 16, tempos 32..255 and a first tick
// at the tempo before, from a fixed seed.
std::vector<TTickRow> RandomRows(int count, uint32_t seed) {
  std::vector<TTickRow> rows;
  int64_t tempo = 125;
  for (int i = 0; i < count; ++i) {
    // Unsigned arithmetic wraps at 2^32 by definition, so a seed gives the same rows on every
    // system.
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after few steps, so the lowest eight are dropped.
    const uint32_t r = seed >> 8;
    // Taken before the tempo may change, as about one row in three plays its first tick at it.
    const int64_t before = tempo;
    if (r % 7 == 0) tempo = 32 + (r >> 3) % 224;
    const int64_t speed = 1 + (r >> 11) % 31;
    rows.push_back({speed, r % 3 == 0 ? before : tempo, tempo, r % 13 == 0 ? 1 + (r >> 16) % 16 : 1});
  }
  return rows;
}

}  // namespace

TEST(ExactTicks, AreTheSumInLowestTermsWhateverTheTempos) {
  // Each prime multiplies the common base: 127 x 131 x 137 x 139 is 316818391, still below 2^30,
  // and the fifth, 149, takes it past the limit.
  const std::vector<int64_t> primes = {127, 131, 137, 139, 149, 151, 157, 163, 167, 173, 179, 181,
                                       191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251};
  std::vector<int64_t> everyTempo;
  for (int64_t t = 32; t <= 255; ++t) everyTempo.push_back(t);
  std::vector<TTickRow> backToOneTempo = CycledTempos(primes, 3, 6);
  for (const TTickRow& row : RowsOfOneTempo(5000, 6, 125)) backToOneTempo.push_back(row);
  std::vector<TTickRow> twoTempos;
  // 125 and 150 have the common base 750, so this song never rounds, however long it is.
  for (int i = 0; i < 20000; ++i) twoTempos.push_back({6, i % 2 == 0 ? 125 : 150, i % 2 == 0 ? 150 : 125});

  struct TSumCase {
    const char* Name;
    std::vector<TTickRow> Rows;
    bool Rounds;  // goes past the largest base
  };
  const std::vector<TSumCase> cases = {
      {"a long song at one tempo", RowsOfOneTempo(200000, 6, 125), false},
      {"speed 1 at tempo 255", RowsOfOneTempo(50000, 1, 255), false},
      {"two tempos, each row's first tick at the other", twoTempos, false},
      {"every tempo in turn", CycledTempos(everyTempo, 40, 3), true},
      {"large primes in turn", CycledTempos(primes, 200, 7), true},
      {"rounding, then one tempo again for long", backToOneTempo, true},
      {"random speeds, delays and tempos", RandomRows(200000, 1), true},
      {"other random rows", RandomRows(100000, 77), true},
  };
  for (const TSumCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TExactTicks ticks;     // added to part by part
    TExactTicks rowTicks;  // a row at a time
    TReferenceTicks reference;
    // Compares the fractions by cross-multiplying, so t need not be in lowest terms: 2/4 equals
    // 1/2 because 2 x 2 = 1 x 4. With both bases at most 2^30 the products fit in 64 bits.
    const auto same = [&reference](const TExactTicks& t) {
      return t.Whole == reference.Whole && t.Part * reference.Base == reference.Part * t.Base &&
             t.Rounded() == TExactTicks{reference.Whole, static_cast<int32_t>(reference.Part),
                                        static_cast<int32_t>(reference.Base)}
                                .Rounded() &&
             t.Part >= 0 && t.Part < t.Base && t.Base <= (1 << 30);
    };
    size_t row = 0;
    for (; row < c.Rows.size(); ++row) {
      const TTickRow& r = c.Rows[row];
      const int64_t rowLength = r.Speed * r.Repeats;
      // The row's first tick and all its others. Speed 6 played twice adds 166 / FirstTempo and
      // 166 x 11 / Tempo.
      const std::pair<int64_t, int64_t> added[] = {{166, r.FirstTempo}, {166 * (rowLength - 1), r.Tempo}};
      for (auto [numerator, denominator] : added) {
        // A row of speed 1 played once has no ticks after its first.
        if (numerator == 0) continue;
        ticks.Add(numerator, denominator);
        reference.Add(numerator, denominator);
      }
      TRowPlay play;
      play.Speed = static_cast<uint8_t>(r.Speed);
      play.Repeats = static_cast<uint8_t>(r.Repeats);
      play.FirstTickTempo = static_cast<uint8_t>(r.FirstTempo);
      play.Tempo = static_cast<uint8_t>(r.Tempo);
      play.AddLength(rowTicks);
      // Stopping here keeps row at the first difference, which the message below reports. Only a
      // case without one reaches the size.
      if (!same(ticks) || !same(rowTicks)) break;
    }
    EXPECT_EQ(row, c.Rows.size()) << "first differs after row " << row << ": " << ticks.Whole << " + "
                                  << ticks.Part << "/" << ticks.Base << " and " << rowTicks.Whole << " + "
                                  << rowTicks.Part << "/" << rowTicks.Base << ", not " << reference.Whole
                                  << " + " << reference.Part << "/" << reference.Base;
    // Makes sure the case really took the path it is meant for, exact or rounding.
    EXPECT_EQ(reference.Rounded, c.Rounds);
  }
}

TEST(ExactTicks, RowsOfOneTempoAddUpExactly) {
  // 1000 rows of speed 6 at tempo 125, with a row at tempo 150 between: no
  // rounding anywhere, 166 x (6 x 1000 / 125 + 6 / 150) ticks.
  TExactTicks ticks;
  for (int i = 0; i < 1000; ++i) {
    ticks.Add(166, 125);
    ticks.Add(166 * 5, 125);
    // One extra row, put in midway, so that exact sums at tempo 125 come both before and after the
    // change of base.
    if (i == 500) {
      ticks.Add(166, 150);
      ticks.Add(166 * 5, 150);
    }
  }
  // Both sides times 750, the common multiple of 125 and 150: 6000 / 125 becomes 6 x 1000 x 6, and
  // 6 / 150 becomes 6 x 5.
  EXPECT_EQ(ticks.Whole * 750 + ticks.Part * (750 / ticks.Base), 166 * (6 * 1000 * 6 + 6 * 5));
  // The check above relies on this: if Base did not divide 750, the integer division there would
  // lose a remainder.
  EXPECT_EQ(750 % ticks.Base, 0);
  EXPECT_LT(ticks.Part, ticks.Base);
}
