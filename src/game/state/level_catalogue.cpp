/*
 * Answers questions about levels and modes from constant tables. A level number leads to a row,
 * and the mode in that row leads to the rules of its race, so a caller goes from levelInfo to
 * modeRules. Pointers, references and views returned here refer to static storage, so they stay
 * valid for the whole run and are not freed.
 */
#include "game/state/level_catalogue.h"

namespace game {

namespace {

using E = Environment;
using M = RaceMode;
using S = Sky;
using T = Track;

constexpr E MD = E::ModernEnvDay;
constexpr E MN = E::ModernEnvNight;
constexpr E GD = E::GreenEnvDay;
constexpr S Sun = S::SkyboxSunny;
constexpr S Ngt = S::SkyboxNight;
constexpr T MF = T::ModernTrackForward;
constexpr T MB = T::ModernTrackBackward;
constexpr T GF = T::GreenTrackForward;
constexpr T GB = T::GreenTrackBackward;
constexpr M C = M::Classic;
constexpr M TT = M::TimeTrial;
constexpr M O = M::OneVsOne;
constexpr M El = M::Elimination;

// Row order matters: levelInfo finds a row by position and does not look at its number, so level n
// must sit at index n - 1. A missing row would still compile and leave a zeroed entry at the end.
// Modern environments go with Modern tracks and Green with Green, but the sky is set separately:
// level 16 has the modern day environment under the night sky.
constexpr std::array<LevelInfo, kLastLevel> kLevels = {{
    {1, C, MD, Sun, MF, 0},   {2, C, GD, Sun, GF, 0},   {3, O, MD, Sun, MF, 1},
    {4, C, MN, Ngt, MF, 2},   {5, O, GD, Ngt, GF, 1},   {6, C, GD, Sun, GF, 2},
    {7, El, MD, Sun, MF, 3},  {8, O, MD, Sun, MB, 0},   {9, TT, GD, Sun, GF, 3},
    {10, C, GD, Ngt, GB, 0},  {11, El, MD, Sun, MB, 1}, {12, C, MD, Sun, MB, 2},
    {13, O, GD, Ngt, GB, 1},  {14, El, GD, Sun, GB, 2}, {15, C, MD, Sun, MB, 3},
    {16, C, MD, Ngt, MF, 3},  {17, TT, GD, Ngt, GB, 3}, {18, C, MD, Sun, MF, 2},
    {19, C, MD, Sun, MF, 1},  {20, TT, GD, Sun, GF, 3}, {21, El, GD, Sun, GF, 2},
    {22, O, MD, Sun, MF, 0},  {23, C, MD, Ngt, MB, 3},  {24, El, GD, Ngt, GF, 1},
    {25, O, GD, Sun, GF, 0},  {26, C, GD, Sun, GB, 3},  {27, TT, MD, Sun, MB, 2},
    {28, C, MD, Sun, MB, 1},  {29, C, GD, Sun, GB, 2},  {30, O, MD, Sun, MB, 0},
    {31, C, MD, Ngt, MF, 3},  {32, O, GD, Ngt, GB, 1},  {33, C, GD, Sun, GB, 0},
    {34, El, MD, Sun, MF, 2}, {35, O, MD, Sun, MF, 1},  {36, TT, GD, Sun, GF, 0},
    {37, C, GD, Ngt, GF, 1},  {38, El, MD, Sun, MF, 0}, {39, C, MD, Sun, MB, 0},
    {40, O, GD, Ngt, GF, 2},  {41, El, GD, Sun, GF, 3}, {42, C, MD, Sun, MB, 1},
    {43, C, MD, Ngt, MB, 2},  {44, TT, GD, Ngt, GB, 0}, {45, C, MD, Sun, MB, 3},
    {46, C, MD, Sun, MF, 0},  {47, TT, GD, Sun, GB, 1}, {48, El, GD, Sun, GB, 2},
    {49, O, MD, Sun, MF, 1},  {50, C, MD, Ngt, MF, 2},
}};

// Values follow the field order of ModeRules. Elimination differs from Time Trial only in the last
// one, finishLineRemoved.
constexpr ModeRules kClassic{5, true, false, false};
constexpr ModeRules kTimeTrial{5, true, true, false};
constexpr ModeRules kOneVsOne{2, false, false, false};
constexpr ModeRules kElimination{5, true, true, true};

}  // namespace

const LevelInfo* levelInfo(int level) {
    // The range test must precede the cast: level 0 would give -1, a huge index once it is a
    // size_t. Levels 1 and 50 map to indexes 0 and 49.
    if (level < kFirstLevel || level > kLastLevel) return nullptr;
    return &kLevels[static_cast<std::size_t>(level - 1)];
}

const std::array<LevelInfo, kLastLevel>& allLevels() {
    return kLevels;
}

const ModeRules& modeRules(RaceMode mode) {
    switch (mode) {
        case RaceMode::Classic:
            return kClassic;
        case RaceMode::TimeTrial:
            return kTimeTrial;
        case RaceMode::OneVsOne:
            return kOneVsOne;
        case RaceMode::Elimination:
            return kElimination;
    }
    // Reached only by a value that is no enumerator, such as a cast integer; the returned
    // reference must still name some rules.
    return kClassic;
}

bool isOneVsOne(int level) {
    const LevelInfo* info = levelInfo(level);
    // A level outside the table gives false, as the null test comes before the mode is read.
    return info && info->mode == RaceMode::OneVsOne;
}

std::string_view modeName(RaceMode mode) {
    switch (mode) {
        case RaceMode::Classic:
            return "Classic";
        case RaceMode::TimeTrial:
            return "Time Trial";
        case RaceMode::OneVsOne:
            return "One vs One";
        case RaceMode::Elimination:
            return "Elimination";
    }
    return "";
}

std::string_view environmentName(Environment e) {
    switch (e) {
        case Environment::ModernEnvDay:
            return "ModernEnvDay";
        case Environment::ModernEnvNight:
            return "ModernEnvNight";
        case Environment::GreenEnvDay:
            return "GreenEnvDay";
    }
    return "";
}

std::string_view skyName(Sky s) {
    // Anything but SkyboxNight gives the sunny name, so this has no empty result.
    return s == Sky::SkyboxNight ? "SkyboxNight" : "SkyboxSunny";
}

std::string_view trackName(Track t) {
    switch (t) {
        case Track::ModernTrackForward:
            return "ModernTrackForward";
        case Track::ModernTrackBackward:
            return "ModernTrackBackward";
        case Track::GreenTrackForward:
            return "GreenTrackForward";
        case Track::GreenTrackBackward:
            return "GreenTrackBackward";
    }
    return "";
}

}  // namespace game
