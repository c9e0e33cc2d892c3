// The skid-mark recorder: marks laid every kMarkSpacing of sliding, streaks counted
// on their second mark into saved "skid", and the bounded ring of marks.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drive/skid_marks.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"

namespace {

using drive::SkidMarks;

// Feeds wheel reports to the skid-mark recorder and reads back its marks, its streak count and the
// saved total. The helpers build report sequences that can be joined, and no frame is run, since
// the reports alone drive the recorder. The first report of a slide only sets a starting point; a
// later one lays a mark once it is far enough from the last. So n widely spaced reports give n - 1
// marks, and the third of them makes the streak count.
struct Rig {
    eng::Log log;
    std::unique_ptr<eng::SavedStore> store = eng::SavedStore::inMemory(log);
    eng::Engine engine{log, *store};
    SkidMarks* skid = nullptr;
    Rig() {
        engine.registerScene(
            "Track", [this](eng::Scene& s) { skid = &s.create("SkidMarks").add<SkidMarks>(); });
        engine.loadSceneNow("Track");
    }
    // Walks the stored keys because getInt gives 0 for a missing key as well, which would hide a 0
    // that had been written.
    bool skidSaved() const {
        bool found = false;
        store->forEach([&](const std::string& k, const eng::SavedStore::Value&) {
            found = found || k == "skid";
        });
        return found;
    }
};

struct Report {
    uintptr_t wheel;
    bool sliding;
    float x;  // along a straight line
};

// A wheel sliding from x = from in steps of `step` metres, `n` reports.
std::vector<Report> slide(uintptr_t wheel, float from, float step, int n) {
    std::vector<Report> r;
    // Positions come from the index and not from a running sum, so rounding errors don't build up
    // along the slide.
    for (int i = 0; i < n; ++i) r.push_back({wheel, true, from + step * static_cast<float>(i)});
    return r;
}
// The left side is taken by value and returned, so joins can be chained and kRoll stays unchanged.
std::vector<Report> operator+(std::vector<Report> a, const std::vector<Report>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const std::vector<Report> kRoll = {{1, false, 0.0f}};

TEST(SkidMarks, StreaksCountOnTheirSecondMark) {
    // Five centimetres over the spacing, so rounding can't drop a step below the threshold.
    const float d = SkidMarks::kMarkSpacing + 0.05f;
    // Short steps show that distance is measured from the last mark, not between reports: four
    // reports 0.2 apart cover 0.6 and lay one mark, while three reports 0.1 apart cover 0.2 and
    // lay none.
    const struct {
        const char* what;
        std::vector<Report> reports;
        int count;
        std::size_t marks;
    } cases[] = {
        {"a start with no mark yet", slide(1, 0, d, 1), 0, 0},
        {"one mark only", slide(1, 0, d, 2) + kRoll, 0, 1},
        {"the second mark counts", slide(1, 0, d, 3), 1, 2},
        {"a long streak counts once", slide(1, 0, d, 12), 1, 11},
        {"two streaks count twice", slide(1, 0, d, 3) + kRoll + slide(1, 5, d, 3), 2, 4},
        {"a roll in between ends the streak", slide(1, 0, d, 2) + kRoll + slide(1, 5, d, 2) + kRoll,
         0, 2},
        {"creeping below the spacing lays nothing", slide(1, 0, 0.1f, 3), 0, 0},
        {"short steps add up to a mark", slide(1, 0, 0.2f, 4), 0, 1},
        {"two wheels count separately", slide(1, 0, d, 3) + slide(2, 0, d, 3), 2, 4},
        {"one wheel rolling leaves the other's streak",
         slide(1, 0, d, 2) + std::vector<Report>{{2, false, 0.0f}} + slide(1, 2 * d, d, 1), 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        for (const Report& r : c.reports)
            rig.skid->reportWheel(r.wheel, r.sliding, {r.x, 0, 0}, {0, 1, 0}, 1.0f);
        EXPECT_EQ(rig.skid->count(), c.count);
        EXPECT_EQ(rig.skid->markCount(), c.marks);
        // The count is saved as it grows; nothing ever writes a 0.
        EXPECT_EQ(rig.skidSaved(), c.count > 0);
        EXPECT_EQ(rig.store->getInt("skid"), c.count);
    }
}

TEST(SkidMarks, SavedCountFollowsEachIncrementFromZeroPerScene) {
    Rig rig;
    rig.store->setInt("skid", 7);  // an earlier race's count
    // Reloading runs the factory again, so rig.skid now points to a new recorder that counts from
    // zero while the store still holds 7.
    rig.engine.loadSceneNow("Track");
    const float d = SkidMarks::kMarkSpacing + 0.05f;
    for (const Report& r : slide(1, 0, d, 2))
        rig.skid->reportWheel(r.wheel, true, {r.x, 0, 0}, {}, 1);
    EXPECT_EQ(rig.store->getInt("skid"), 7) << "untouched until a streak counts";
    rig.skid->reportWheel(1, true, {2 * d, 0, 0}, {}, 1);
    // The scene's own count replaces the saved one: 1, not 7 + 1.
    EXPECT_EQ(rig.store->getInt("skid"), 1);
    rig.skid->reportWheel(1, false, {}, {}, 0);
    for (const Report& r : slide(1, 10, d, 3))
        rig.skid->reportWheel(r.wheel, true, {r.x, 0, 0}, {}, 1);
    EXPECT_EQ(rig.store->getInt("skid"), 2);
}

TEST(SkidMarks, RingKeepsTheNewestMarksOldestFirst) {
    Rig rig;
    const std::size_t extra = 10;
    // The extra report is the starting point that lays no mark, so kMaxMarks + 10 marks are laid
    // and the first 10 drop out.
    const int reports = static_cast<int>(SkidMarks::kMaxMarks + extra) + 1;
    for (int i = 0; i < reports; ++i)
        rig.skid->reportWheel(1, true, {static_cast<float>(i), 0, 0}, {0, 1, 0}, 0.5f);
    ASSERT_EQ(rig.skid->markCount(), SkidMarks::kMaxMarks);
    const std::vector<SkidMarks::Mark> marks = rig.skid->marks();
    ASSERT_EQ(marks.size(), SkidMarks::kMaxMarks);
    // Mark k runs from x = k to k + 1, so with marks 0 to 9 gone the oldest begins at 10.
    EXPECT_FLOAT_EQ(marks.front().from.x, static_cast<float>(extra));
    EXPECT_FLOAT_EQ(marks.back().to.x, static_cast<float>(reports - 1));
    // Each mark must start where the one before it ended. This would break at the wrap if marks
    // came back in storage order.
    for (std::size_t i = 1; i < marks.size(); ++i)
        ASSERT_FLOAT_EQ(marks[i].from.x, marks[i - 1].to.x) << "mark " << i;
    EXPECT_EQ(rig.skid->count(), 1);
}

}  // namespace
