/*
 * Turns the saved race figures into the results board and its coin bonus. Start computes and
 * credits the bonus and leaves it in total, which DoubleCoins pays again, so Start must have run
 * first. Update fills the five rows again each frame from the saved positions and times.
 */
#include "game/results/player_statistics.h"

#include <cstdint>

#include "ads/ads.h"
#include "ads/rules.h"
#include "engine/math.h"
#include "engine/store.h"
#include "engine/ui.h"
#include "game/state/coins.h"

namespace game {

namespace {

using eng::mathx::satAdd;
using eng::mathx::satMul;

// At least two digits, the sign in front: 5 -> "05", -3 -> "-03".
std::string twoDigits(int32_t n) {
    int64_t v = n;
    std::string sign = v < 0 ? "-" : "";
    std::string digits = std::to_string(v < 0 ? -v : v);
    if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
    return sign + digits;
}

const char* const kOrdinals[] = {"1st", "2nd", "3rd", "4th", "5th"};
const char* const kOpponentPositions[] = {"A1Position", "A2Position", "A3Position", "A4Position"};
const char* const kOpponentTimes[] = {"a1", "a2", "a3", "a4"};
const char* const kOpponentNames[] = {"PLAYER 01", "PLAYER 02", "PLAYER 03", "PLAYER 04"};

// 6 - p, clamped like every other coin figure (any saved position gives a number).
int32_t multiplierFor(int32_t position) {
    // First place gives 5 and fifth gives 1. The subtraction is done in 64 bits because 6 minus a
    // large negative position does not fit in 32.
    const int64_t m = 6 - static_cast<int64_t>(position);
    if (m > INT32_MAX) return INT32_MAX;
    if (m < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(m);
}

}  // namespace

// The arrays hold addresses of this object's own fields, so one row index reaches its name, time
// and highlight together.
playerStatistics::playerStatistics()
    : names_{&pos1, &pos2, &pos3, &pos4, &pos5},
      times_{&Time1, &Time2, &Time3, &Time4, &Time5},
      highlights_{&Red1, &Red2, &Red3, &Red4, &Red5} {}

// Every part is rounded down, so 83.456 gives "01:23:45" and the seconds cannot reach 60; the cap
// keeps the hundredths to two digits.
std::string playerStatistics::timeText(float seconds) {
    namespace m = eng::mathx;
    const int32_t minutes = m::truncToInt(m::floorf32(seconds / 60.0f));
    const int32_t wholeSeconds = m::truncToInt(m::floorf32(m::fmodf32(seconds, 60.0f)));
    int32_t hundredths = m::truncToInt(m::floorf32((seconds - m::floorf32(seconds)) * 100.0f));
    if (hundredths > 99) hundredths = 99;
    return twoDigits(minutes) + ":" + twoDigits(wholeSeconds) + ":" + twoDigits(hundredths);
}

void playerStatistics::Start() {
    eng::SavedStore& saved = store();
    const int32_t p = saved.getInt("PlayerPosition");
    // A position outside 1 to 5 has no ordinal; both labels keep their scene text.
    if (p >= 1 && p <= 5) {
        PlayerPosition->text = kOrdinals[p - 1];
        PlayerPosition2->text = kOrdinals[p - 1];
    }
    const int32_t m = multiplierFor(p);
    std::string x = "x";
    x += std::to_string(m);

    // The time is cut to whole seconds before multiplying: 83.9 seconds in second place gives 83 x
    // 4 = 332.
    const int32_t timeBonus = satMul(m, eng::mathx::truncToInt(saved.getFloat("playertime")));
    XTime->text = x;
    TotalTime->text = std::to_string(timeBonus);

    const int32_t driftBonus = satMul(saved.getInt("skid"), m);
    XDrift->text = x;
    TotalDrift->text = std::to_string(driftBonus);

    const int32_t nitroBonus = satMul(saved.getInt("nos"), m);
    XNos->text = x;
    TotalNos->text = std::to_string(nitroBonus);

    total = satAdd(satAdd(timeBonus, driftBonus), nitroBonus);
    TotalResult->text = std::to_string(total);
    addCoins(saved, total);
}

void playerStatistics::DoubleCoins() {
    if (!ads::showRewardedWithFallback(*AdsRewards, *AdsInters, log())) return;
    // Paid as soon as the advertisement shows; its reward notification adds nothing.
    addCoins(store(), total);
    // Doubled after the payment, so a total of 600 pays 600 more and then shows 1200.
    total = satMul(total, 2);
    TotalResult->text = std::to_string(total);
}

void playerStatistics::Update() {
    eng::SavedStore& saved = store();
    const int32_t player = saved.getInt("PlayerPosition");
    int32_t opponents[4];
    for (int k = 0; k < 4; ++k) opponents[k] = saved.getInt(kOpponentPositions[k]);

    // Row r takes whoever holds position r: the player first, then the lowest-numbered opponent if
    // two share it. A position nobody holds leaves its row as it was.
    for (int32_t r = 1; r <= 5; ++r) {
        const std::size_t row = static_cast<std::size_t>(r - 1);
        if (player == r) {
            (*names_[row])->text = "You";
            (*times_[row])->text = timeText(saved.getFloat("playertime"));
            (*highlights_[row])->setActive(true);
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            if (opponents[k] != r) continue;
            (*names_[row])->text = kOpponentNames[k];
            (*times_[row])->text = timeText(saved.getFloat(kOpponentTimes[k]));
            break;
        }
    }
}

}  // namespace game
