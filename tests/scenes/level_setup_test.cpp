// Every level 1..50 sets the "Race" scene up as the catalogue says: its environment,
// sky, track direction and layout, and no other; its field; one finish line, or
// none for Elimination; the chosen quad on the direction's grid; no error.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "content/race_vehicles.h"
#include "content/skies.h"
#include "engine/mesh.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "engine/ui.h"
#include "game/state/level_catalogue.h"
#include "support/game_fixture.h"

namespace {

using namespace game;

class LevelSetup : public testing_support::GameFixture,
                   public ::testing::WithParamInterface<int> {};
class LevelSetupAgain : public testing_support::GameFixture {};

TEST_P(LevelSetup, MatchesTheCatalogue) {
    const LevelInfo& level = *levelInfo(GetParam());
    const ModeRules& rules = modeRules(level.mode);
    store->setInt("LevelNumber", level.number);
    store->setInt("gameplaystart", 1);
    store->setInt("player", 2);
    eng::Scene& scene = load("Race");
    frames(2);

    for (Environment e :
         {Environment::ModernEnvDay, Environment::ModernEnvNight, Environment::GreenEnvDay})
        EXPECT_EQ(object(std::string(environmentName(e))).activeSelf(), e == level.environment)
            << environmentName(e);
    EXPECT_EQ(scene.render.skybox,
              level.sky == Sky::SkyboxNight ? &content::skyboxNight() : &content::skyboxSunny());
    for (Track t : {Track::ModernTrackForward, Track::ModernTrackBackward, Track::GreenTrackForward,
                    Track::GreenTrackBackward}) {
        const std::string name(trackName(t));
        EXPECT_EQ(object(name + "Mode").activeSelf(), t == level.track) << name;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(object(name + "/Layout" + std::to_string(i)).activeSelf(),
                      t == level.track && i == level.layout)
                << name << " layout " << i;
    }

    // Only the circuit the level races on is dressed; the other's surroundings are
    // there for the race controller but empty.
    const bool green = level.environment == Environment::GreenEnvDay;
    EXPECT_EQ(object("GreenEnvDay").children().empty(), !green);
    EXPECT_EQ(object("ModernEnvDay").children().empty(), green);
    EXPECT_EQ(object("ModernEnvNight").children().empty(), green);

    int opponents = 0;
    for (int k = 1; k <= 4; ++k) opponents += object("OppQuad" + std::to_string(k)).activeSelf();
    EXPECT_EQ(opponents + 1, rules.racers);
    EXPECT_EQ(component<eng::Text>("TotalOpponentstxt").text, std::to_string(rules.racers));
    int finishes = 0;
    for (Track t : {Track::ModernTrackForward, Track::ModernTrackBackward, Track::GreenTrackForward,
                    Track::GreenTrackBackward})
        finishes += object(std::string(trackName(t)) + "Mode/FinishLine").activeInHierarchy();
    EXPECT_EQ(finishes, rules.finishLineRemoved ? 0 : 1);

    const std::string direction = std::string(trackName(level.track)) + "Mode";
    const glm::vec3 grid = object(direction + "/PlayerStart").position();
    EXPECT_LT(glm::distance(object("PlayerQuad3").position(), grid), 1.5f) << "on its grid spot";
    EXPECT_TRUE(object("PlayerQuad3").activeSelf());
    // Only the quad on the grid carries a model: the other four never show.
    for (int q = 1; q <= 5; ++q)
        EXPECT_EQ(scene.find("PlayerQuad" + std::to_string(q) + "/QuadModel") != nullptr, q == 3)
            << "PlayerQuad" << q;
    for (const auto& line : logged->lines())
        EXPECT_NE(line.level, eng::LogLevel::Error) << line.text;
}

// The circuits' and quads' meshes live in caches kept for the whole process, which
// the tests after this one read too: the arrays a renderer would free are copied
// first and put back when the copy goes.
class PutBackArrays {
  public:
    PutBackArrays() = default;
    PutBackArrays(const PutBackArrays&) = delete;
    PutBackArrays& operator=(const PutBackArrays&) = delete;
    void keep(const std::shared_ptr<const eng::RenderMesh>& mesh) {
        for (auto m = mesh; m; m = m->far)
            if (seen_.insert(m.get()).second) kept_.emplace_back(m, *m);
    }
    ~PutBackArrays() {
        for (auto& [mesh, copy] : kept_) {
            mesh->positions = std::move(copy.positions);
            mesh->normals = std::move(copy.normals);
            mesh->colors = std::move(copy.colors);
            mesh->uvs = std::move(copy.uvs);
            mesh->surfaces = std::move(copy.surfaces);
            mesh->indices = std::move(copy.indices);
        }
    }

  private:
    std::set<const eng::RenderMesh*> seen_;
    std::vector<std::pair<std::shared_ptr<const eng::RenderMesh>, eng::RenderMesh>> kept_;
};

// A window's renderer frees a mesh's arrays once it holds the mesh on the GPU (the
// ground keeps what the dust reads), and the circuits' meshes are shared by every race
// on them: the next race built after a drawn one must show the same objects.
TEST_F(LevelSetupAgain, ARaceBuiltAfterOneWasDrawnHasTheSameMeshes) {
    PutBackArrays putBack;
    for (int levelNumber : {1, 2}) {  // a Modern and a Green circuit
        store->setInt("LevelNumber", levelNumber);
        store->setInt("gameplaystart", 1);
        store->setInt("player", 0);
        auto shown = [this] {
            std::size_t views = 0, groundWithSurfaces = 0;
            engine->scene()->forEachObjectOfType<eng::MeshView>(
                [&](eng::MeshView& v) {
                    if (!v.mesh) return;
                    ++views;
                    if (v.gameObject().layer == eng::layers::Ground && !v.mesh->surfaces.empty())
                        ++groundWithSurfaces;
                },
                true);
            return std::pair{views, groundWithSurfaces};
        };
        load("Race");
        frames(2);
        const auto first = shown();
        engine->scene()->forEachObjectOfType<eng::MeshView>(
            [&putBack](eng::MeshView& v) {
                if (!v.mesh) return;
                putBack.keep(v.mesh);
                v.mesh->freeUploaded(v.gameObject().layer == eng::layers::Ground);
                if (v.mesh->far) v.mesh->far->freeUploaded(false);
            },
            true);
        load("Race");
        frames(2);
        EXPECT_EQ(shown(), first) << "level " << levelNumber;
        EXPECT_GT(first.first, 20u) << "level " << levelNumber;
    }
}

// A saved "player" that names no quad races quad 0, as the start spot does, so the
// quad that gets the model is the one put on the grid.
TEST_F(LevelSetupAgain, AQuadOutOfRangeRacesTheFirstWithItsModel) {
    for (const auto& [saved, raced] :
         {std::pair{-1, 0u}, std::pair{0, 0u}, std::pair{4, 4u}, std::pair{5, 0u}})
        EXPECT_EQ(content::racingQuad(saved), raced) << saved;
    store->setInt("LevelNumber", 1);
    store->setInt("gameplaystart", 1);
    store->setInt("player", 9);
    eng::Scene& scene = load("Race");
    frames(2);
    EXPECT_TRUE(object("PlayerQuad1").activeSelf());
    EXPECT_NE(scene.find("PlayerQuad1/QuadModel"), nullptr);
    EXPECT_EQ(scene.find("PlayerQuad2/QuadModel"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(AllLevels, LevelSetup, ::testing::Range(kFirstLevel, kLastLevel + 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Level" + std::to_string(i.param);
                         });

}  // namespace
