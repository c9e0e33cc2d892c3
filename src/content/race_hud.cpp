/*
 * Each frame the HUD reads the player's quad, the gates' entry counts and the opponents' active
 * states, and rewrites a label or row only when its value has changed. The track lookup comes
 * first, because the checkpoint count and the wrong-way test work from the gates and waypoint line
 * it stores. The player lookup follows and supplies the car and body behind the speed and
 * direction readings. Gates only count entries in their trigger callback; the HUD compares those
 * counts with its own copies.
 */
#include "content/race_hud.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "drive/car_controller.h"
#include "drive/waypoints.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "engine/ui.h"

namespace content {

namespace {

glm::vec3 flat(glm::vec3 v) {
    v.y = 0.0f;
    return v;
}

}  // namespace

void CheckpointCrossings::OnTriggerEnter(eng::GameObject& other) {
    if (other.tag == "Player") ++playerEntries;
}

void RaceHud::Start() {
    findTrack();
    fitPositionRows();
}

void RaceHud::Update() {
    // Retried until a direction is active; after that the stored line and gates stay for good.
    if (!trackFound_) findTrack();
    findPlayer();
    updateSpeed();
    updateCheckpoints();
    updateWrongWay();
    fitPositionRows();
}

void RaceHud::findTrack() {
    for (eng::GameObject* dir : Directions.items()) {
        if (!dir || !dir->activeInHierarchy()) continue;
        trackFound_ = true;
        if (eng::GameObject* w = scene().find(dir->name() + "/Waypoints"))
            line_ = w->get<drive::WaypointContainer>();
        gates_.clear();
        if (eng::GameObject* group = scene().find(dir->name() + "/Checkpoints"))
            for (eng::GameObject* gate : group->children())
                if (auto* c = gate->get<CheckpointCrossings>()) gates_.push_back(c);
        seenEntries_.assign(gates_.size(), 0);
        // Entries made before the gates were found are taken as seen, so they don't count as
        // passed.
        for (std::size_t k = 0; k < gates_.size(); ++k) seenEntries_[k] = gates_[k]->playerEntries;
        passed_.assign(gates_.size(), false);
        passedCount_ = 0;
        // No real count equals -1, so the label is rewritten with the new total even at 0 passed.
        shownPassed_ = -1;
        return;
    }
}

void RaceHud::findPlayer() {
    if (player_ && player_->activeInHierarchy()) return;
    player_ = scene().findWithTag("Player");
    car_ = player_ ? player_->get<drive::CarController>() : nullptr;
    body_ = player_ ? player_->get<eng::RigidBody>() : nullptr;
    // Time driven the wrong way by the previous quad must not carry over to the next one.
    against_ = 0.0f;
}

void RaceHud::updateSpeed() {
    // Cut towards zero: 19.9 km/h reads "19".
    const int kmh = car_ ? static_cast<int>(car_->speed() * 3.6f) : 0;
    if (kmh == shownKmh_) return;
    shownKmh_ = kmh;
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%d", kmh);
    SpeedTxt->text.assign(buf, static_cast<std::size_t>(n));
}

void RaceHud::updateCheckpoints() {
    const int total = static_cast<int>(gates_.size());
    for (std::size_t k = 0; k < gates_.size(); ++k) {
        if (gates_[k]->playerEntries == seenEntries_[k]) continue;
        seenEntries_[k] = gates_[k]->playerEntries;
        // A gate entered with every gate of the lap passed opens the next lap.
        if (passedCount_ == total) {
            // Clearing before marking makes this gate the first of the new lap: with 7 gates, 7/7
            // becomes 1/7.
            passed_.assign(gates_.size(), false);
            passedCount_ = 0;
        }
        if (!passed_[k]) {
            passed_[k] = true;
            ++passedCount_;
        }
    }
    if (passedCount_ == shownPassed_) return;
    shownPassed_ = passedCount_;
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "%d/%d", passedCount_, total);
    CheckpointTxt->text.assign(buf, static_cast<std::size_t>(n));
}

glm::vec3 RaceHud::trackWayAt(const glm::vec3& p) const {
    if (!line_ || line_->count() < 2) return glm::vec3(0.0f);
    const int n = line_->count();
    float best = std::numeric_limits<float>::max();
    glm::vec3 way(0.0f);
    glm::vec3 a = line_->position(0);
    for (int i = 0; i < n; ++i) {
        // On the last pass i + 1 equals count(), so position() has to accept that index.
        const glm::vec3 b = line_->position(i + 1);
        const glm::vec3 ab = b - a;
        const float len2 = glm::dot(ab, ab);
        // Coinciding points have no direction and would divide by zero below.
        if (len2 > 1e-6f) {
            // Clamping keeps the nearest point on the segment: a (0,0,0), b (10,0,0) and p (4,0,3)
            // give t = 0.4 and dist2 = 9.
            const float t = glm::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f);
            const glm::vec3 d = p - (a + t * ab);
            const float dist2 = glm::dot(d, d);
            if (dist2 < best) {
                best = dist2;
                way = flat(ab);
            }
        }
        a = b;
    }
    const float len = glm::length(way);
    return len > 1e-4f ? way / len : glm::vec3(0.0f);
}

void RaceHud::updateWrongWay() {
    bool show = WrongWayTxt->activeSelf();
    if (player_ && body_) {
        const glm::vec3 v = flat(body_->velocity());
        const float speed = glm::length(v);
        // The line is searched only when the quad moves fast enough to be judged.
        const glm::vec3 way =
            speed >= kWrongWaySpeed ? trackWayAt(player_->position()) : glm::vec3(0.0f);
        // A zero way means too slow or no usable line: timer and warning hold. Otherwise speed is
        // at least kWrongWaySpeed, so the division is sound.
        if (way != glm::vec3(0.0f)) {
            const float cosine = glm::dot(v / speed, way);
            // Between kAgainstCosine and 0 nothing changes, so driving across the track, say at
            // 100 degrees (about -0.17), neither adds time nor clears the warning.
            if (cosine < kAgainstCosine) {
                against_ += time().deltaTime();
                if (against_ >= kWrongWaySeconds) show = true;
            } else if (cosine > 0.0f) {
                against_ = 0.0f;
                show = false;
            }
        }
    } else {
        against_ = 0.0f;
        show = false;
    }
    if (show != WrongWayTxt->activeSelf()) WrongWayTxt->setActive(show);
}

void RaceHud::fitPositionRows() {
    unsigned mask = 0;
    const std::size_t n = std::min(Opponents.size(), PositionRows.size());
    for (std::size_t k = 0; k < n; ++k) {
        const eng::GameObject* opp = Opponents.get(static_cast<long long>(k));
        // One bit per opponent, so the list must stay shorter than the bits in an unsigned.
        if (opp && opp->activeInHierarchy()) mask |= 1u << k;
    }
    if (mask == rowsMask_) return;
    rowsMask_ = mask;
    eng::UiRect* panel = PositionsPanel->get<eng::UiRect>();
    // The full-size edge is read once, before the first shrink; later readings would already
    // include it.
    if (panel && !panelKnown_) {
        panelBottom_ = panel->offsetMax.y;
        panelKnown_ = true;
    }
    // The rows shown keep their order, closed up under the player's row.
    int hidden = 0;
    for (std::size_t k = 0; k < n; ++k) {
        eng::GameObject& row = PositionRows[static_cast<long long>(k)];
        const bool on = (mask >> k) & 1u;
        row.setActive(on);
        if (!on) {
            ++hidden;
            continue;
        }
        if (eng::UiRect* r = row.get<eng::UiRect>()) {
            // Set outright, so repeated fits don't add up: with only the second of four opponents
            // out, rows three and four get -34 and the panel loses 34.
            r->offsetMin.y = -rowHeight * static_cast<float>(hidden);
            r->offsetMax.y = r->offsetMin.y;
        }
    }
    if (panel) panel->offsetMax.y = panelBottom_ - rowHeight * static_cast<float>(hidden);
}

}  // namespace content
