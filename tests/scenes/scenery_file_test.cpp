// The circuits' surroundings built from the scenery files: both hash to what they
// built when their placements were written in the code (every mesh, collider, lamp
// and trigger), and a broken scenery file keeps a race from starting.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "content/track/green_circuit.h"
#include "content/track/modern_circuit.h"
#include "content/world/green_scenery.h"
#include "content/world/modern_scenery.h"
#include "content/world/scenery_file.h"
#include "engine/light.h"
#include "engine/mesh.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "support/engine_rig.h"
#include "support/mesh_hash.h"

namespace {

using Hash = test::MeshHash;

// Every object's name, place and what it shows, collides with or lights.
uint64_t hashOf(const eng::Scene& s) {
    Hash h;
    for (const auto& o : s.objects()) {
        h.add(o->name());
        h.add(o->position());
        h.add(o->layer);
        if (const auto* v = o->get<eng::MeshView>()) {
            h.add(v->mesh.get());
            h.add(v->material);
        }
        if (const auto* c = o->get<eng::MeshCollider>()) {
            h.add(c->mesh->vertices);
            h.add(c->mesh->indices);
        }
        if (const auto* b = o->get<eng::BoxCollider>()) {
            h.add(b->size);
            h.add(b->center);
        }
        if (const auto* l = o->get<eng::Light>()) h.add(l->range);
    }
    return h.h;
}

TEST(SceneryFiles, BuildTheSurroundingsTheGameHasAlwaysRaced) {
    testing_support::EngineRig rig;
    const eng::Scene& green = rig.load([](eng::Scene& s) {
        content::buildGreenScenery(s, s.create("GreenEnvDay"), content::track::greenCircuit());
    });
    const uint64_t greenHash = hashOf(green);
    const eng::Scene& modern = rig.load([](eng::Scene& s) {
        content::buildModernScenery(s, s.create("ModernEnvDay"), s.create("ModernEnvNight"),
                                    content::track::modernCircuit());
    });
    const uint64_t modernHash = hashOf(modern);
    // The Green land's drawn meshes leave out what the road hides; its colliders do not.
    EXPECT_EQ(greenHash, 0xf8d15c202f0c2b81ull) << std::hex << greenHash;
    EXPECT_EQ(modernHash, 0x99b40aec82bfc3b2ull) << std::hex << modernHash;
    EXPECT_EQ(content::greenSceneryProblem(), "");
    EXPECT_EQ(content::modernSceneryProblem(), "");
}

// A placement file's rows, and its mistakes told with the file and the line.
TEST(SceneryFiles, RowsAndTheirMistakesCarryTheirLine) {
    const content::SceneryFile f = content::SceneryFile::fromText(
        "/data/scenery/x.scenery",
        "# placements\n\nfence 150\t250 # a run\r\ncrane 6O\nhill 1 2\n");
    ASSERT_EQ(f.rows().size(), 3u);
    const content::SceneryRow& fence = f.rows()[0];
    EXPECT_EQ(fence.kind, "fence");
    EXPECT_EQ(fence.line, 3);
    EXPECT_EQ(fence.values, (std::vector<std::string>{"150", "250"}));
    EXPECT_EQ(f.number(fence, 1, 0.0f, 1000.0f), 250.0f);
    const auto error = [&](const std::function<void()>& call) {
        try {
            call();
        } catch (const content::SceneryFileError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(error([&] { f.number(f.rows()[1], 0, -10.0f, 10.0f); }),
              "scenery /data/scenery/x.scenery: line 4: crane: value 1 '6O' is not a number");
    EXPECT_EQ(error([&] { f.number(fence, 0, 0.0f, 100.0f); }),
              "scenery /data/scenery/x.scenery: line 3: fence: value 1 (150) is out of range "
              "(0 to 100)");
    EXPECT_EQ(error([&] { f.arity(f.rows()[2], 4, 4); }),
              "scenery /data/scenery/x.scenery: line 5: hill: needs 4 values, got 2");
    EXPECT_EQ(error([&] { f.arity(fence, 2, 2); }), "no error");
}

}  // namespace
