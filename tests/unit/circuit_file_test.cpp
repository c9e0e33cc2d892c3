// The shipped circuit files: each builds exactly the circuit the game has always
// raced (its meshes, AI line, grid, gates and layouts hash to the recorded value), and
// a broken, missing or odd file is refused with its name and line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "content/track/circuit_file.h"
#include "content/track/green_circuit.h"
#include "content/track/modern_circuit.h"
#include "content/track/test_circuit.h"
#include "content/track/track_builder.h"
#include "support/mesh_hash.h"

namespace {

namespace fs = std::filesystem;
using namespace content::track;

// FNV-1a over the bytes of everything a circuit builds.
struct Hash : test::MeshHash {
    using MeshHash::add;
    // The render mesh goes through the pointer overload, which records null and follows the far
    // versions. The flag for the physics mesh keeps a missing mesh distinct from one with empty
    // arrays.
    void add(const MeshPair& m) {
        add(m.render.get());
        add(m.physics != nullptr);
        if (m.physics) {
            add(m.physics->vertices);
            add(m.physics->indices);
        }
    }
    // Hashed member by member, as in the overloads below, so that padding bytes between members
    // cannot reach the hash.
    void add(const Pose& p) {
        add(p.position);
        add(p.rotation);
    }
    void add(const Gate& g) {
        add(g.pose);
        add(g.size);
        add(g.center);
        add(g.s);
    }
    void add(const Wedge& w) {
        add(w.toeS);
        add(w.lipS);
        add(w.length);
        add(w.height);
        add(w.halfWidth);
        add(w.mesh);
    }
};

// The order of these calls is part of the result: moving, adding or dropping one changes every
// recorded value, even when the circuits stay the same.
uint64_t hashOf(const TrackGeometry& g) {
    Hash h;
    h.add(g.line.length);
    h.add(g.line.spacing);
    for (const Sample& f : g.line.samples) {
        h.add(f.pos);
        h.add(f.tangent);
        h.add(f.halfWidth);
        h.add(f.bankDegrees);
        h.add(f.curvature);
        h.add(f.slope);
        h.add(f.surface);
    }
    h.add(g.walls.left);
    h.add(g.walls.right);
    h.add(g.road);
    h.add(g.terrain);
    h.add(g.wallMesh);
    for (const DirectionLayout* lay : {&g.forward, &g.backward}) {
        h.add(lay->sign);
        h.add(lay->finishS);
        h.add(lay->lapLength);
        h.add(lay->waypoints);
        for (const Pose& p : lay->grid) h.add(p);
        h.add(lay->finish);
        for (const Gate& c : lay->checkpoints) h.add(c);
        h.add(lay->gridBarrier);
        for (const Wedge& w : lay->ramps) h.add(w);
        for (const auto& items : lay->items)
            for (const PlacedItem& it : items) {
                h.add(it.kind);
                h.add(it.pose);
                h.add(it.s);
            }
    }
    return h.h;
}

// What the circuits built when their definitions were still written in the code.
TEST(CircuitFiles, BuildTheCircuitsTheGameHasAlwaysRaced) {
    // Each row holds a function and not a geometry, so a circuit is asked for only when its row is
    // checked.
    const struct {
        const char* name;
        const TrackGeometry& (*built)();
        uint64_t hash;
    } shipped[] = {{"green", greenCircuit, 0x91de4a832255eac9ull},
                   {"modern", modernCircuit, 0xeb71fed3b6123782ull},
                   {"test", testCircuit, 0xea681e33ac539633ull}};
    for (const auto& c : shipped) {
        SCOPED_TRACE(c.name);
        const fs::path file = shippedCircuitFile(c.name);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(file.filename(), std::string(c.name) + ".track");
        // On a mismatch the computed hash is printed in hex, the same form as the recorded one.
        EXPECT_EQ(hashOf(c.built()), c.hash) << std::hex << hashOf(c.built());
        // Compares addresses, so an equal copy would fail: both ways of asking must return the
        // same object.
        EXPECT_EQ(&shippedCircuit(c.name), &c.built()) << "built once and shared";
    }
    EXPECT_EQ(racingCircuitsProblem(), "");
}

class BadCircuitFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's name keeps the cases in separate folders. Anything left there by an earlier
        // run is removed before the folder is made.
        dir_ = fs::temp_directory_path() /
               ("mud-circuit-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path f = dir_ / name;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the path is returned. Writing to the same name again replaces the old text.
        std::ofstream(f) << text;
        return f;
    }
    std::string shipped(const char* name) {
        std::ifstream in(shippedCircuitFile(name));
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path dir_;
};

// A mistake is reported with the file and its line, and nothing is built.
TEST_F(BadCircuitFile, IsRefusedWithTheFileAndTheLine) {
    std::string green = shipped("green");
    // The match includes the exact spacing. If that row of the shipped file is changed, the ASSERT
    // stops the test before `at` is used for the count and the replacement.
    const std::size_t at = green.find("point 0     -60");
    ASSERT_NE(at, std::string::npos);
    const int line = 1 + static_cast<int>(std::count(green.begin(), green.begin() + at, '\n'));
    const std::string added =
        std::to_string(std::count(green.begin(), green.end(), '\n') + 1);  // a line put at the end
    const struct {
        const char* what;
        std::string text;
        // The third case fails later than the first two, once the lap's length is known, and its
        // message also carries the circuit's name. It must still point at the line in the file.
        std::string error;  // the message after "circuit FILE"
    } cases[] = {
        {"a word for a number", std::string(green).replace(at, 15, "point 0     -6O"),
         ": line " + std::to_string(line) + ": point: Z '-6O' is not a number"},
        {"an unknown command", green + "tree 5 5\n",
         ": line " + added + ": unknown command 'tree'"},
        {"a feature off the lap", green + "checkpoint 90000\n",
         ": green-circuit: line " + added + ": checkpoint at 90000.0 m is past the end of the lap"},
        {"an empty file", "", ": track needs at least 4 points, got 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path f = write("green.track", c.text);
        const GeometryResult r = loadCircuitFile(f);
        EXPECT_FALSE(r.ok());
        // A search limited to position 0 is a prefix test, so the message may go on after the
        // expected text but must begin with it.
        EXPECT_EQ(r.error.rfind("circuit " + f.string() + c.error, 0), 0u) << r.error;
    }
}

TEST_F(BadCircuitFile, ThatIsMissingOrNoFileIsNamed) {
    const GeometryResult missing = loadCircuitFile(dir_ / "nowhere.track");
    EXPECT_FALSE(missing.ok());
    // The whole message is compared here, while the folder case below looks only for the path and
    // the reason within it.
    EXPECT_EQ(missing.error, "circuit " + (dir_ / "nowhere.track").string() + " is missing");
    fs::create_directories(dir_ / "folder.track");
    const GeometryResult folder = loadCircuitFile(dir_ / "folder.track");
    EXPECT_FALSE(folder.ok());
    EXPECT_NE(folder.error.find((dir_ / "folder.track").string() + " is a directory"),
              std::string::npos)
        << folder.error;
}

}  // namespace
