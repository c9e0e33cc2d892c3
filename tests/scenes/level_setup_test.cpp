// Every level 1..50 sets the "Race" scene up as the catalogue says: its environment,
// sky, track direction and layout, and no other; its field; one finish line, or
// none for Elimination; the chosen quad on the direction's grid; no error.

#include <gtest/gtest.h>

#include <string>

#include "content/skies.h"
#include "engine/scene.h"
#include "engine/ui.h"
#include "game/state/level_catalogue.h"
#include "support/game_fixture.h"

namespace {

using namespace game;

class LevelSetup : public testing_support::GameFixture,
                   public ::testing::WithParamInterface<int> {};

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
    for (const auto& line : logged->lines())
        EXPECT_NE(line.level, eng::LogLevel::Error) << line.text;
}

INSTANTIATE_TEST_SUITE_P(AllLevels, LevelSetup, ::testing::Range(kFirstLevel, kLastLevel + 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Level" + std::to_string(i.param);
                         });

}  // namespace
