#pragma once
// Every key of the saved store, with its type. A key that was never written reads
// as 0, 0.0 or "".

#include <array>
#include <string_view>

namespace game {

enum class KeyType { Int, Float, String };

struct SavedKey {
    std::string_view name;
    KeyType type;
};

inline constexpr std::array<SavedKey, 28> kSavedKeys = {{
    // Progress and economy.
    {"coins", KeyType::Int},
    {"LevelNumber", KeyType::Int},
    {"LockNumber", KeyType::Int},
    {"player", KeyType::Int},
    {"quad2", KeyType::Int},
    {"quad3", KeyType::Int},
    {"quad4", KeyType::Int},
    {"quad5", KeyType::Int},
    // Results of the race just run.
    {"PlayerPosition", KeyType::Int},
    {"A1Position", KeyType::Int},
    {"A2Position", KeyType::Int},
    {"A3Position", KeyType::Int},
    {"A4Position", KeyType::Int},
    {"playertime", KeyType::Float},
    {"a1", KeyType::Float},
    {"a2", KeyType::Float},
    {"a3", KeyType::Float},
    {"a4", KeyType::Float},
    {"nos", KeyType::Int},
    {"skid", KeyType::Int},
    // Settings and first-run state.
    {"Music", KeyType::Int},
    {"Sound", KeyType::Int},
    {"Quality", KeyType::Int},
    {"controlN", KeyType::Int},
    {"playername", KeyType::String},
    {"onlyone", KeyType::Int},
    {"gameplaystart", KeyType::Int},
    {"Jlink", KeyType::String},
}};

}  // namespace game
