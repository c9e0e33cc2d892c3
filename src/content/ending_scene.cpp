// The "Ending" scene: the loading screen, the win and lose banners, the main panel
// with the results board (standings, bonuses, double coins) and the leave buttons,
// and the quit panel that Escape brings up.

#include <string>
#include <vector>

#include "ads/controllers.h"
#include "content/ad_overlay.h"
#include "content/scene_builders.h"
#include "content/widgets.h"
#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/ui.h"
#include "game/frontend/rate_us.h"
#include "game/race/end_screen.h"
#include "game/results/player_statistics.h"

namespace content {

namespace {

const glm::vec4 kBackground{0.08f, 0.10f, 0.12f, 1.0f};
const glm::vec4 kWin{0.16f, 0.62f, 0.28f, 1.0f};
const glm::vec4 kLose{0.72f, 0.16f, 0.14f, 1.0f};
// White at six per cent opacity, so a row only lightens the table behind it.
const glm::vec4 kRowShade{1.0f, 1.0f, 1.0f, 0.06f};
const glm::vec4 kPlayerRow{0.85f, 0.12f, 0.12f, 0.55f};
const glm::vec4 kMuted{0.70f, 0.74f, 0.80f, 1.0f};

// The five standings rows: rank, racer, finishing time; the highlight behind the
// player's row starts hidden.
void buildStandings(eng::Scene& s, eng::GameObject& board, game::playerStatistics& stats) {
    // In the 1200 wide area this spans 20 to 580 and the rewards panel spans 640 to 1180, so the
    // two leave a gap of 60. Widening either one needs this sum again.
    eng::GameObject& table =
        panel(s, "Standings", board, {{0.0f, 0.5f}, {300.0f, 0.0f}, {560.0f, 420.0f}});
    using Align = eng::Text::Align;
    // Headings are placed in the table and cells in the rows. A row is 520 wide, centred in 560,
    // so it starts at 20: rank at 50 in the row falls under this heading at 70, and the racer at
    // 210 under 230.
    alignedLabel(s, "StandingsPos", table, "POS", {{0.0f, 0.0f}, {70.0f, 36.0f}, {80.0f, 40.0f}},
                 24.0f, Align::Center, kMuted);
    alignedLabel(s, "StandingsRacer", table, "RACER",
                 {{0.0f, 0.0f}, {230.0f, 36.0f}, {220.0f, 40.0f}}, 24.0f, Align::Left, kMuted);
    alignedLabel(s, "StandingsTime", table, "TIME",
                 {{1.0f, 0.0f}, {-110.0f, 36.0f}, {180.0f, 40.0f}}, 24.0f, Align::Right, kMuted);

    // Pointers to the numbered fields let one loop fill them all. Index 0 is the first row, and
    // the three arrays must keep the same order.
    eng::Ref<eng::Text>* names[] = {&stats.pos1, &stats.pos2, &stats.pos3, &stats.pos4,
                                    &stats.pos5};
    eng::Ref<eng::Text>* times[] = {&stats.Time1, &stats.Time2, &stats.Time3, &stats.Time4,
                                    &stats.Time5};
    eng::Ref<eng::GameObject>* reds[] = {&stats.Red1, &stats.Red2, &stats.Red3, &stats.Red4,
                                         &stats.Red5};
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i + 1);
        // Rows are centred at 100, 166, 232, 298 and 364. At 56 high they leave 10 between them,
        // and the last ends at 392 in a table of 420.
        const float y = 100.0f + static_cast<float>(i) * 66.0f;
        eng::GameObject& row =
            panel(s, "Row" + n, table, {{0.5f, 0.0f}, {0.0f, y}, {520.0f, 56.0f}}, kRowShade);
        *reds[i] =
            inactive(panel(s, "Red" + n, row, {{0.5f, 0.5f}, {0, 0}, {520.0f, 56.0f}}, kPlayerRow));
        // The rank is fixed text, so no field is kept for it. The racer and time labels below
        // start as placeholders and are handed to stats, as the highlight above is.
        alignedLabel(s, "Rank" + n, row, n, {{0.0f, 0.5f}, {50.0f, 0.0f}, {60.0f, 50.0f}}, 30.0f,
                     Align::Center, colors::accent);
        *names[i] = textOf(alignedLabel(s, "pos" + n, row, "-",
                                        {{0.0f, 0.5f}, {210.0f, 0.0f}, {220.0f, 50.0f}}, 30.0f,
                                        Align::Left));
        *times[i] = textOf(alignedLabel(s, "Time" + n, row, "--:--:--",
                                        {{1.0f, 0.5f}, {-100.0f, 0.0f}, {180.0f, 50.0f}}, 30.0f,
                                        Align::Right));
    }
}

// One bonus line: caption, multiplier and amount.
void bonusLine(eng::Scene& s, eng::GameObject& parent, const std::string& name,
               const std::string& caption, float y, eng::Ref<eng::Text>& multiplier,
               eng::Ref<eng::Text>& amount, const std::string& multiplierName,
               const std::string& amountName) {
    using Align = eng::Text::Align;
    // The three labels share y, which keeps them on one line. The caption never changes, so only
    // the multiplier and the amount are handed back, through the reference parameters, which are
    // fields of stats.
    alignedLabel(s, name, parent, caption, {{0.0f, 0.0f}, {150.0f, y}, {240.0f, 44.0f}}, 28.0f,
                 Align::Left, kMuted);
    multiplier = textOf(alignedLabel(s, multiplierName, parent, "x0",
                                     {{0.5f, 0.0f}, {40.0f, y}, {90.0f, 44.0f}}, 30.0f,
                                     Align::Center, colors::accent));
    amount =
        textOf(alignedLabel(s, amountName, parent, "0",
                            {{1.0f, 0.0f}, {-100.0f, y}, {160.0f, 44.0f}}, 30.0f, Align::Right));
}

// The bonuses, their total and the double-coins offer.
void buildRewards(eng::Scene& s, eng::GameObject& board, game::playerStatistics& stats) {
    using Align = eng::Text::Align;
    eng::GameObject& rewards =
        panel(s, "Rewards", board, {{1.0f, 0.5f}, {-290.0f, 0.0f}, {540.0f, 420.0f}});
    alignedLabel(s, "PositionCaption", rewards, "FINISHED",
                 {{0.0f, 0.0f}, {150.0f, 40.0f}, {240.0f, 44.0f}}, 28.0f, Align::Left, kMuted);
    stats.PlayerPosition2 = textOf(alignedLabel(s, "PlayerPosition2", rewards, "-",
                                                {{1.0f, 0.0f}, {-100.0f, 40.0f}, {160.0f, 44.0f}},
                                                32.0f, Align::Right, colors::accent));
    bonusLine(s, rewards, "TimeCaption", "TIME BONUS", 100.0f, stats.XTime, stats.TotalTime,
              "XTime", "TotalTime");
    bonusLine(s, rewards, "DriftCaption", "DRIFT BONUS", 150.0f, stats.XDrift, stats.TotalDrift,
              "XDrift", "TotalDrift");
    bonusLine(s, rewards, "NosCaption", "NITRO BONUS", 200.0f, stats.XNos, stats.TotalNos, "XNos",
              "TotalNos");
    panel(s, "TotalRule", rewards, {{0.5f, 0.0f}, {0.0f, 240.0f}, {480.0f, 3.0f}}, kMuted);
    alignedLabel(s, "TotalCaption", rewards, "TOTAL COINS",
                 {{0.0f, 0.0f}, {150.0f, 280.0f}, {240.0f, 50.0f}}, 32.0f, Align::Left);
    stats.TotalResult = textOf(alignedLabel(s, "TotalResult", rewards, "0",
                                            {{1.0f, 0.0f}, {-110.0f, 280.0f}, {200.0f, 56.0f}},
                                            44.0f, Align::Right, colors::accent));
    // Capturing the reference parameter binds the component itself, not this function's parameter,
    // so the callback still works after the builder returns. The component and the button belong
    // to the same scene.
    button(
        s, "DoubleCoins", rewards, "DOUBLE COINS  (AD)",
        {{0.5f, 1.0f}, {0.0f, -50.0f}, {440.0f, 68.0f}}, [&stats] { stats.DoubleCoins(); },
        colors::nitro);
}

}  // namespace

void buildEnding(eng::Scene& s) {
    // The controller comes first, so its set-up runs before anything else wakes.
    eng::GameObject& controller = s.create("EndController");
    // The rest of this builder fills the fields of this component with the objects it creates, and
    // the leave buttons call back into it.
    auto& end = controller.add<game::endScreen>();

    eng::GameObject& music = s.create("backgrndMusic");
    auto& source = music.add<eng::AudioSource>();
    source.clip = "music_menu";
    source.loop = true;
    source.playOnAwake = true;
    end.backgrndMusic = source;

    // The advertisements the double-coins offer shows; they start loading with the scene.
    auto& interstitials = s.create("AdsInters").add<ads::InterstitialAds>();
    auto& rewarded = s.create("AdsRewards").add<ads::RewardedAds>();
    // Main panel: outcome banner, results board, leave buttons. Hidden until the
    // loading screen goes.
    eng::GameObject& root = canvas(s, "EndingCanvas", 0);
    // Made inactive before its children are added, so the banners, the board and the buttons are
    // all hidden with it from the start.
    eng::GameObject& main = inactive(fullPanel(s, "MainPanel", root, kBackground));
    end.MainPanel = main;

    // The win and lose banners have the same place and size and both start hidden, so only one of
    // them should be shown at a time.
    end.winpanel =
        inactive(panel(s, "winpanel", main, {{0.5f, 0.0f}, {0.0f, 62.0f}, {620.0f, 92.0f}}, kWin));
    // Uses the field just assigned as the parent, so the assignment has to come first.
    label(s, "WinTitle", *end.winpanel, "YOU WIN!", {{0.5f, 0.5f}, {0, 0}, {600.0f, 90.0f}}, 64.0f);
    end.losepanel = inactive(
        panel(s, "losepanel", main, {{0.5f, 0.0f}, {0.0f, 62.0f}, {620.0f, 92.0f}}, kLose));
    label(s, "LoseTitle", *end.losepanel, "YOU LOSE", {{0.5f, 0.5f}, {0, 0}, {600.0f, 90.0f}},
          64.0f);

    // The board sits under the main panel, so it runs (and pays) after wins and losses.
    eng::GameObject& board = group(s, "ResultsBoard", main);
    auto& stats = board.add<game::playerStatistics>();
    stats.AdsInters = interstitials;
    stats.AdsRewards = rewarded;
    // A child of the main panel, not of the board, placed level with the banner. It spans -600 to
    // -380 from the middle and the banner starts at -310, so they never touch.
    stats.PlayerPosition =
        textOf(label(s, "PlayerPosition", main, "-",
                     {{0.5f, 0.0f}, {-490.0f, 62.0f}, {220.0f, 92.0f}}, 76.0f, colors::accent));
    // The tables keep to the middle between the banner and the buttons, and the
    // position beside the banner, on any window shape.
    eng::GameObject& tables = group(s, "BoardArea", board);
    // On a canvas 720 units high this covers 140 to 570, between the banner's lower edge at 108
    // and the buttons' upper edge at 614.
    tables.get<eng::UiRect>()->place({0.5f, 0.5f}, {0.0f, -5.0f}, {1200.0f, 430.0f});
    buildStandings(s, tables, stats);
    buildRewards(s, tables, stats);

    // Three buttons 360 wide and 400 apart leave gaps of 40. The price in this caption is plain
    // text that no code here updates.
    button(
        s, "SkipBtn", main, "SKIP LEVEL 2,500", {{0.5f, 1.0f}, {-400.0f, -66.0f}, {360.0f, 80.0f}},
        [&end] { end.SkipBtn(); }, colors::buttonDark);
    button(s, "RestartBtn", main, "LEVELS", {{0.5f, 1.0f}, {0.0f, -66.0f}, {360.0f, 80.0f}},
           [&end] { end.RestartBtn(); });
    button(
        s, "MenuBtn", main, "MENU", {{0.5f, 1.0f}, {400.0f, -66.0f}, {360.0f, 80.0f}},
        [&end] { end.MenuBtn(); }, colors::buttonDark);

    // The quit panel, over everything but the loading screen.
    eng::GameObject& quitCanvas = canvas(s, "QuitCanvas", 10);
    eng::GameObject& quit = inactive(fullPanel(s, "QuitSetting", quitCanvas));
    end.QuitSetting = quit;
    eng::GameObject& quitBox = panel(s, "QuitBox", quit, {{0.5f, 0.5f}, {0, 0}, {560.0f, 300.0f}});
    label(s, "QuitTitle", quitBox, "QUIT MUDLINE?", {{0.5f, 0.0f}, {0.0f, 80.0f}, {500.0f, 70.0f}},
          48.0f);
    // Sits on the quit panel itself, so the component goes with the panel its button belongs to.
    auto& rate = quit.add<game::RateUs>();
    button(s, "QuitBtn", quitBox, "QUIT", {{0.5f, 1.0f}, {-130.0f, -70.0f}, {220.0f, 76.0f}},
           [&rate] { rate.QuitBtn(); });
    // Only hides the panel; the main panel behind it was never switched off and needs no
    // restoring.
    button(
        s, "CloseBtn", quitBox, "STAY", {{0.5f, 1.0f}, {130.0f, -70.0f}, {220.0f, 76.0f}},
        [&quit] { quit.setActive(false); }, colors::buttonDark);

    // Loading screen, on top of everything for the first two seconds.
    eng::GameObject& loadingCanvas = canvas(s, "LoadingCanvas", 20);
    // Unlike the main and quit panels this one starts active, so it is what the player sees first.
    eng::GameObject& loading = fullPanel(s, "Loading", loadingCanvas, kBackground);
    label(s, "LoadingText", loading, "LOADING...", {{0.5f, 0.5f}, {0, 0}, {700.0f, 100.0f}}, 64.0f,
          colors::accent);
    end.Loading = loading;

    // One weight on the whole end screen: banner, board, figures, names and buttons.
    for (eng::GameObject* canvasObj : {&root, &quitCanvas, &loadingCanvas}) {
        // Walks each canvas with its own stack instead of recursion. It tests no active flag, so
        // texts in panels that are still hidden get the weight too. It has to run after every
        // label exists, since a text added later would be missed.
        std::vector<eng::GameObject*> open{canvasObj};
        while (!open.empty()) {
            eng::GameObject* o = open.back();
            open.pop_back();
            if (eng::Text* t = o->get<eng::Text>()) t->bold = true;
            for (eng::GameObject* c : o->children()) open.push_back(c);
        }
    }
    // Comes after the walk above, so the overlay's own texts are not made bold by it.
    buildAdOverlay(s);
}

}  // namespace content
