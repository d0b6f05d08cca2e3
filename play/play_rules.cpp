/*
 * Looks up a tracker family's row in one table and hands out its rules, either as they stand or
 * copied and adjusted by the row's refiner to what the module holds.
 */
#include "play/play_rules.h"

#include <array>

namespace {

struct TFamilyRow {
  TTrackerFamily Family;
  const TPlayRules& Rules;
  // What the module holds adds to the rules; null for a family that plays
  // every module alike.
  void (*Refine)(const TXMModule& module, TModuleRules& rules);
};

using enum TTrackerFamily;

const std::array<TFamilyRow, 11> kFamilies = {{
    {FastTracker2, kFastTracker2Rules, nullptr},
    {ProTracker, kModRules, RefineProTrackerRules},
    {ProTrackerPast64Patterns, kModRules, RefineProTrackerPast64Rules},
    {NoiseTracker, kNoiseTrackerRules, nullptr},
    {HisMastersNoiseTracker, kNoiseTrackerRules, nullptr},
    {Startrekker, kStartrekkerRules, nullptr},
    {DigitalTracker, kModRules, nullptr},
    {Multichannel, kModRules, nullptr},
    {Soundtracker, kModRules, nullptr},
    {ScreamTracker3, kScreamTracker3Rules, nullptr},
    {ImpulseTracker, kImpulseTrackerRules, RefineImpulseTrackerRules},
}};

const TFamilyRow& RowOf(TTrackerFamily family) {
  for (const TFamilyRow& row : kFamilies)
    if (row.Family == family) return row;
  // A family missing from the table plays by the first row, FastTracker2, so that row has to stay
  // first.
  return kFamilies[0];
}

}  // namespace

const TPlayRules& FamilyRules(TTrackerFamily family) {
  return RowOf(family).Rules;
}

TModuleRules ModuleRules(const TXMModule& module) {
  const TFamilyRow& row = RowOf(module.Tracker);
  // A copy, so that a refiner changes the rules for this module and not the family's shared
  // constant.
  TModuleRules rules{row.Rules};
  if (row.Refine != nullptr) row.Refine(module, rules);
  return rules;
}
