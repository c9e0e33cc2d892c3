#pragma once
// The fifty levels: each fixes a race mode, an environment, a sky, a track (one of
// two circuits in one of two directions) and one of four layouts; the mode fixes the
// size of the field and the race clock.

#include <array>
#include <string_view>

namespace game {

enum class RaceMode { Classic, TimeTrial, OneVsOne, Elimination };
enum class Environment { ModernEnvDay, ModernEnvNight, GreenEnvDay };
enum class Sky { SkyboxSunny, SkyboxNight };
enum class Track { ModernTrackForward, ModernTrackBackward, GreenTrackForward, GreenTrackBackward };

struct LevelInfo {
    int number;
    RaceMode mode;
    Environment environment;
    Sky sky;
    Track track;
    int layout;  // 0..3
};

// What a mode sets up.
struct ModeRules {
    int racers;              // the player included
    bool allOpponents;       // false: only OppQuad1 races
    bool countdown;          // true: the clock counts down from kCountdownSeconds
    bool finishLineRemoved;  // the first active "Finish" object is switched off
};

constexpr int kFirstLevel = 1;
constexpr int kLastLevel = 50;
constexpr float kCountdownSeconds = 90.0f;
// Wins, the end-scene skip and level unlocks never move progress past this level.
constexpr int kProgressCap = 30;

// The row of `level`, or null for anything outside 1..50.
const LevelInfo* levelInfo(int level);
const std::array<LevelInfo, kLastLevel>& allLevels();
const ModeRules& modeRules(RaceMode mode);
bool isOneVsOne(int level);

std::string_view modeName(RaceMode mode);  // "Classic", "Time Trial", "One vs One", "Elimination"
std::string_view environmentName(Environment e);  // the scene object's name
std::string_view skyName(Sky s);
std::string_view trackName(Track t);  // the layout array's name; the direction is this + "Mode"

}  // namespace game
