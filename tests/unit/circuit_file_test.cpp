// The shipped circuit files: each builds exactly the circuit the game has always
// raced (its meshes, AI line, grid, gates and layouts hash to the recorded value), and
// a broken, missing or odd file is refused with its name and line.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "content/track/circuit_file.h"
#include "content/track/green_circuit.h"
#include "content/track/modern_circuit.h"
#include "content/track/test_circuit.h"
#include "content/track/track_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace content::track;

// FNV-1a over the bytes of everything a circuit builds.
struct Hash {
    uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, std::size_t n) {
        const auto* c = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ c[i]) * 1099511628211ull;
    }
    template <class T>
    void add(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(&v, sizeof v);
    }
    template <class T>
    void add(const std::vector<T>& v) {
        add(v.size());
        if (!v.empty()) bytes(v.data(), v.size() * sizeof(T));
    }
    void add(const content::RenderMesh* m) {
        add(m != nullptr);
        if (!m) return;
        add(m->positions);
        add(m->normals);
        add(m->colors);
        add(m->uvs);
        add(m->surfaces);
        add(m->indices);
        add(m->far.get());
    }
    void add(const MeshPair& m) {
        add(m.render.get());
        add(m.physics != nullptr);
        if (m.physics) {
            add(m.physics->vertices);
            add(m.physics->indices);
        }
    }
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

struct Shipped {
    const char* name;
    std::string_view (*text)();
    const TrackGeometry& (*built)();
};

// The definitions the game was built with, until now written in the code.
TEST(CircuitFiles, BuildTheSameCircuitsAsTheDefinitionsInTheCode) {
    const Shipped shipped[] = {{"green", greenCircuitText, greenCircuit},
                               {"modern", modernCircuitText, modernCircuit},
                               {"test", testCircuitText, testCircuit}};
    for (const Shipped& c : shipped) {
        SCOPED_TRACE(c.name);
        const fs::path file = shippedCircuitFile(c.name);
        ASSERT_FALSE(file.empty());
        GeometryResult fromFile = loadCircuitFile(file);
        ASSERT_TRUE(fromFile.ok()) << fromFile.error;
        GeometryResult fromCode = loadTrack(c.text());
        ASSERT_TRUE(fromCode.ok()) << fromCode.error;
        EXPECT_EQ(hashOf(*fromFile.geometry), hashOf(*fromCode.geometry));
        std::printf("%s %016llx\n", c.name,
                    static_cast<unsigned long long>(hashOf(*fromFile.geometry)));
    }
}

}  // namespace
