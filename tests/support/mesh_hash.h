#pragma once
// FNV-1a over the bytes of what a piece of content builds: plain values, arrays,
// strings and render meshes (with their far versions), for tests that compare what is
// built against a recorded hash.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/mesh.h"

namespace test {

struct MeshHash {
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
    void add(const std::string& s) {
        add(s.size());
        bytes(s.data(), s.size());
    }
    void add(const eng::RenderMesh* m) {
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
};

}  // namespace test
