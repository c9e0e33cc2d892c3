// The level select: thirty level tiles in three groups of ten with tabs between the
// groups, the panel of the picked level (number, mode, field, winning places), the
// level unlock for coins, the rewarded-coins offer and the play button.

#include "content/level_select.h"

#include <array>
#include <string>
#include <vector>

#include "ads/controllers.h"
#include "content/widgets.h"
#include "engine/engine.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/store.h"
#include "engine/ui.h"
#include "game/frontend/level_screen.h"
#include "game/frontend/video_ads_script.h"
#include "game/state/level_catalogue.h"

namespace content {

namespace {

using Align = eng::Text::Align;

const glm::vec4 kBackground{0.08f, 0.10f, 0.12f, 1.0f};
const glm::vec4 kTopBar{0.05f, 0.06f, 0.08f, 1.0f};
const glm::vec4 kCard{0.13f, 0.15f, 0.19f, 1.0f};
const glm::vec4 kTile{0.93f, 0.55f, 0.12f, 1.0f};
const glm::vec4 kMuted{0.66f, 0.70f, 0.77f, 1.0f};
const glm::vec4 kCoin{1.0f, 0.78f, 0.18f, 1.0f};
const glm::vec4 kCoinEdge{0.80f, 0.52f, 0.08f, 1.0f};
const glm::vec4 kReward{0.20f, 0.68f, 0.32f, 1.0f};
const glm::vec4 kLockBody{0.86f, 0.88f, 0.92f, 1.0f};
const glm::vec4 kLockedNumber{0.80f, 0.82f, 0.86f, 0.55f};
const glm::vec4 kRing{1.0f, 0.93f, 0.62f, 1.0f};
const glm::vec4 kGold{1.0f, 0.80f, 0.22f, 1.0f};
const glm::vec4 kSilver{0.76f, 0.80f, 0.86f, 1.0f};
const glm::vec4 kBronze{0.80f, 0.50f, 0.26f, 1.0f};
const glm::vec4 kRival{0.52f, 0.56f, 0.63f, 1.0f};

// A tile and its gap make a step of 156, so five columns run from 40 to 40 + 4 * 156 + 134 = 798,
// the right edge of the unlock card below. A change here has to keep that card and the level panel
// at 832 in mind.
constexpr float kTileSize = 134.0f;
constexpr float kTileGap = 22.0f;
constexpr float kGridLeft = 40.0f;
constexpr float kGridTop = 176.0f;
// The "/30" label and the tab captions repeat this number as plain text, and three groups are
// built, so all of these have to change together.
constexpr int kLevelButtons = 30;

// A box by its top-left corner in the parent's reference units.
Place box(float x, float y, float w, float h) {
    // Places are stored by their centre, so half the size is added: box(28, 18, 170, 56) gives the
    // offset 113, 46.
    return {{0.0f, 0.0f}, {x + w * 0.5f, y + h * 0.5f}, {w, h}};
}
// A box by its centre relative to the parent's centre.
Place centred(float dx, float dy, float w, float h) {
    return {{0.5f, 0.5f}, {dx, dy}, {w, h}};
}

// label() takes neither weight nor alignment, so both are set on the text afterwards. The object
// is returned so that callers can hide it or take its text component.
eng::GameObject& text(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                      const std::string& str, const Place& at, float size,
                      const glm::vec4& color = colors::text, bool bold = false,
                      Align align = Align::Center) {
    eng::GameObject& o = label(s, name, parent, str, at, size, color);
    textOf(o).bold = bold;
    textOf(o).align = align;
    return o;
}

// A picture made of boxes only; none of it takes presses.
eng::GameObject& shape(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                       const Place& at, const glm::vec4& color, float radius) {
    eng::GameObject& o = panel(s, name, parent, at, color);
    auto& img = o.require<eng::Image>();
    img.cornerRadius = radius;
    // These boxes lie on top of tiles and buttons; as press targets they would get in the way of
    // the button underneath.
    img.raycastTarget = false;
    return o;
}

eng::GameObject& coinIcon(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                          const Place& at) {
    // The width alone is taken as the diameter, so the place should be square. For 40 the rim has
    // a radius of 20, the face is 29.6 across and the star has size 20.
    const float d = at.size.x;
    eng::GameObject& coin = shape(s, name, parent, at, kCoinEdge, d * 0.5f);
    shape(s, name + "Face", coin, centred(0, 0, d * 0.74f, d * 0.74f), kCoin, d * 0.37f);
    text(s, name + "Mark", coin, "\u2605", centred(0, 0, d, d), d * 0.5f, kCoinEdge, true);
    return coin;
}

// A right-pointing triangle in vertical slices.
eng::GameObject& playIcon(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                          const Place& at, const glm::vec4& color) {
    eng::GameObject& icon = group(s, name, parent);
    icon.require<eng::UiRect>().place(at.anchor, at.offset, at.size);
    constexpr int kSlices = 9;
    // For an icon of 18 by 24 each slice is 2 wide, centred at 1, 3 and so on up to 17, and the
    // heights fall from 24 to 24 / 9, about 2.7.
    const float w = at.size.x / kSlices;
    for (int i = 0; i < kSlices; ++i) {
        const float h = at.size.y * (1.0f - static_cast<float>(i) / kSlices);
        // Each slice is anchored to the middle of the left edge, so it shrinks evenly from above
        // and below. The extra 0.6 of width makes neighbours overlap and hides the seams.
        shape(s, name + "Slice" + std::to_string(i), icon,
              {{0.0f, 0.5f}, {w * (static_cast<float>(i) + 0.5f), 0.0f}, {w + 0.6f, h}}, color,
              0.0f);
    }
    return icon;
}

// A padlock: an arch of three bars over a rounded body with a keyhole.
eng::GameObject& lockIcon(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                          const Place& at) {
    eng::GameObject& lock = group(s, name, parent);
    lock.require<eng::UiRect>().place(at.anchor, at.offset, at.size);
    const float w = at.size.x;
    const float h = at.size.y;
    // For the 24 by 30 lock of a tile a bar is 3.36 thick. The arch runs from 4.8 to 19.2, and
    // subtracting the bar from the right leg's position keeps its outer edge in line with the top
    // bar.
    const float bar = w * 0.14f;
    shape(s, name + "ArchL", lock, box(w * 0.2f, 0, bar, h * 0.5f), kLockBody, bar * 0.5f);
    shape(s, name + "ArchR", lock, box(w * 0.8f - bar, 0, bar, h * 0.5f), kLockBody, bar * 0.5f);
    shape(s, name + "ArchT", lock, box(w * 0.2f, 0, w * 0.6f, bar), kLockBody, bar * 0.5f);
    // The body starts at 0.4 of the height while the legs reach 0.5, so they overlap and no gap
    // shows between arch and body.
    eng::GameObject& body =
        shape(s, name + "Body", lock, box(0, h * 0.4f, w, h * 0.6f), kLockBody, w * 0.14f);
    shape(s, name + "Hole", body, centred(0, -h * 0.04f, w * 0.16f, h * 0.22f), kBackground,
          w * 0.08f);
    return lock;
}

// A racer: helmet over shoulders.
void racerIcon(eng::Scene& s, const std::string& name, eng::GameObject& parent, float dx,
               const glm::vec4& color) {
    // An upright group of 44 by 60 with its parts placed from its top left corner; dx only moves
    // the whole figure sideways, so a row of racers differs in dx alone.
    eng::GameObject& r = group(s, name, parent);
    r.require<eng::UiRect>().place({0.5f, 0.5f}, {dx, -8.0f}, {44.0f, 60.0f});
    shape(s, name + "Body", r, box(0, 30, 44, 30), color, 14.0f);
    shape(s, name + "Helmet", r, box(6, 0, 32, 32), color, 16.0f);
    shape(s, name + "Visor", r, box(14, 11, 22, 9), kTopBar, 4.0f);
}

// The tile badges and the titles in the level panel both take their colour from here, so a mode
// looks the same in both places.
glm::vec4 modeColour(game::RaceMode m) {
    switch (m) {
        case game::RaceMode::Classic:
            return {0.98f, 0.74f, 0.22f, 1.0f};
        case game::RaceMode::TimeTrial:
            return {0.30f, 0.78f, 1.0f, 1.0f};
        case game::RaceMode::OneVsOne:
            return {1.0f, 0.38f, 0.40f, 1.0f};
        case game::RaceMode::Elimination:
            return {0.74f, 0.52f, 1.0f, 1.0f};
    }
    // Reached only by a value outside the four modes; the ordinary text colour keeps the label
    // readable.
    return colors::text;
}

const char* modeBadge(game::RaceMode m) {
    switch (m) {
        case game::RaceMode::Classic:
            return "CLASSIC";
        case game::RaceMode::TimeTrial:
            return "TIME";
        case game::RaceMode::OneVsOne:
            return "1 VS 1";
        case game::RaceMode::Elimination:
            return "ELIMINATE";
    }
    return "";
}

// How the screen looks beyond what the controller sets: locks on the tiles that
// cannot be pressed, the ring round the picked level, the tab of the group on show,
// the hints, and the balances when the screen opens.
class LevelSelectLook : public eng::Component {
  public:
    // One tile's parts, as raw pointers to objects the scene owns. The builder fills a Tile by
    // position, so the order of these fields matters.
    struct Tile {
        int level = 0;
        eng::Button* button = nullptr;
        eng::GameObject* number = nullptr;
        eng::GameObject* lock = nullptr;
        eng::GameObject* ring = nullptr;
        eng::Text* badge = nullptr;
        // The badge's colour while the tile is open; a locked tile shows the muted grey instead.
        glm::vec4 colour{1.0f};
    };
    struct Tab {
        eng::GameObject* group = nullptr;
        eng::Image* image = nullptr;
    };

    game::LevelScreen* screen = nullptr;
    game::VideoAdsScript* video = nullptr;
    std::vector<Tile> tiles;
    // In group order; each tab holds the group it opens, so its colour can follow what is really
    // on show.
    std::array<Tab, 3> tabs{};
    // The four mode titles. One of them being switched on is how LateUpdate() learns that a level
    // has been picked.
    std::vector<eng::GameObject*> modeObjects;
    eng::GameObject* pickHint = nullptr;
    eng::GameObject* panelDetails = nullptr;
    eng::Text* skipHint = nullptr;
    eng::Text* unlockedCount = nullptr;
    eng::Button* play = nullptr;
    // Set by the builder before the screen is ever shown; the BACK button calls it without a
    // check.
    std::function<void()> back;

    void OnEnable() override {
        // Both controllers and both coin labels are used without null checks, so the screen must
        // be completely built before it is first enabled.
        refreshBalances();
        screen->updateSkipButton();
        screen->LevelStarter();
    }

    void LateUpdate() override {
        // The look is worked out afresh on each call from the saved values, the buttons and the
        // active flags, so nothing has to notify this component when the controller changes
        // something.
        const int32_t chosen = store().getInt("LevelNumber");
        int unlocked = 0;
        for (Tile& t : tiles) {
            // The button's own flag is the only source for whether a level is open; the lock,
            // colours, count and ring all follow from it.
            const bool open = t.button->interactable;
            t.number->require<eng::Text>().color = open ? colors::text : kLockedNumber;
            t.lock->setActive(!open);
            unlocked += open ? 1 : 0;
            // The saved level gets a ring only if its tile is open, so a locked tile is never
            // ringed.
            t.ring->setActive(open && t.level == chosen);
            t.badge->color = open ? t.colour : kMuted;
        }
        unlockedCount->text = std::to_string(unlocked);
        for (Tab& tab : tabs)
            tab.image->color = tab.group->activeSelf() ? colors::button : colors::buttonDark;

        bool picked = false;
        // Reads each title's own flag, not whether it is visible. The titles sit inside the
        // details panel that is switched below, so testing visibility would keep a hidden panel
        // hidden for good.
        for (eng::GameObject* o : modeObjects) picked = picked || o->activeSelf();
        pickHint->setActive(!picked);
        // Play waits for a level (the controller refuses one outside the catalogue too).
        play->interactable = game::levelInfo(chosen) != nullptr;
        panelDetails->setActive(picked);

        // The hint and the unlock button occupy the same box on the card, so exactly one of them
        // is on at a time.
        const bool offer = screen->SkipLevelBtn->activeSelf();
        skipHint->gameObject().setActive(!offer);
        if (!offer)
            skipHint->text = store().getInt("LockNumber") >= game::LevelScreen::kLockCap
                                 ? "Every level is unlocked.\nNow go and win them all!"
                                 : "Collect 2,500 coins\nto unlock the next level.";
    }

    // Both balance labels show the saved balance (the garage may have spent coins).
    void refreshBalances() {
        // The two labels belong to different controllers. Writing both from the saved balance
        // keeps them equal after an unlock or an advertisement, whichever controller acted.
        const std::string coins = std::to_string(store().getInt("coins"));
        screen->CoinsTxt->text = coins;
        video->coinstxt->text = coins;
    }
};

struct ModeText {
    game::RaceMode mode;
    const char* titleName;
    const char* descriptionName;
    const char* title;
    const char* description;
};

// Title and description of a mode are created together from one entry, and the fields are looked
// up by mode, so the order of entries has no effect on which field gets which text.
const std::array<ModeText, 4> kModeTexts = {{
    {game::RaceMode::Classic, "Classictxt", "ClassictxtD", "CLASSIC",
     "Five quads, one finish line.\nCross it in the top three to win;\nthe race is lost after five "
     "minutes."},
    {game::RaceMode::TimeTrial, "TimeTrialtxt", "TimeTrialtxtD", "TIME TRIAL",
     "Ninety seconds on the clock.\nBe in the top three at the line,\nor when the time runs out."},
    {game::RaceMode::OneVsOne, "OnevsOnetxt", "OnevsOnetxtD", "ONE VS ONE",
     "Just you and one rival.\nOnly first place wins:\nhere second is last."},
    {game::RaceMode::Elimination, "Eliminationtxt", "EliminationtxtD", "ELIMINATION",
     "No finish line. Survive ninety\nseconds and be in the top three\nwhen the clock hits zero."},
}};

// Returns the field itself by reference, so the builder can assign to it and read it back through
// the same call.
eng::Ref<eng::GameObject>& titleField(game::LevelScreen& ls, game::RaceMode m) {
    switch (m) {
        case game::RaceMode::Classic:
            return ls.Classictxt;
        case game::RaceMode::TimeTrial:
            return ls.TimeTrialtxt;
        case game::RaceMode::OneVsOne:
            return ls.OnevsOnetxt;
        case game::RaceMode::Elimination:
            return ls.Eliminationtxt;
    }
    // For a value outside the enum; a reference has to refer to something, so the classic title is
    // used.
    return ls.Classictxt;
}

eng::Ref<eng::GameObject>& descriptionField(game::LevelScreen& ls, game::RaceMode m) {
    switch (m) {
        case game::RaceMode::Classic:
            return ls.ClassictxtD;
        case game::RaceMode::TimeTrial:
            return ls.TimeTrialtxtD;
        case game::RaceMode::OneVsOne:
            return ls.OnevsOnetxtD;
        case game::RaceMode::Elimination:
            return ls.EliminationtxtD;
    }
    return ls.ClassictxtD;
}

// The ad controllers the scene already has, or new ones.
template <class T>
T& adController(eng::Scene& s, const std::string& name) {
    // An object of that name without the wanted component is passed over, and a new object with
    // the same name is created.
    if (eng::GameObject* o = s.find(name))
        if (T* c = o->get<T>()) return *c;
    return s.create(name).add<T>();
}

void buildTopBar(eng::Scene& s, eng::GameObject& scr, LevelSelectLook& look,
                 game::VideoAdsScript*& videoOut) {
    // Across the window's whole width: back and title at its left edge, the wallet
    // and the offer at its right edge.
    eng::GameObject& bar = panel(s, "LevelTopBar", scr, box(0, 0, 1280, 92), kTopBar);
    // Replaces the fixed 1280 width given above. Anchors at 0 and 1 tie the bar to both edges of
    // its parent, and equal vertical anchors with offsets 0 and 92 keep the height fixed.
    auto& barRect = bar.require<eng::UiRect>();
    barRect.anchorMin = {0.0f, 0.0f};
    barRect.anchorMax = {1.0f, 0.0f};
    barRect.offsetMin = {0.0f, 0.0f};
    barRect.offsetMax = {0.0f, 92.0f};
    bar.require<eng::Image>().cornerRadius = 0.0f;
    button(
        s, "Back", bar, "\u2190  BACK", box(28, 18, 170, 56), [&look] { look.back(); },
        colors::buttonDark);
    text(s, "LevelTitle", bar, "SELECT LEVEL", box(230, 14, 460, 64), 46.0f, colors::accent, true,
         Align::Left);

    // The wallet and the rewarded-coins offer beside it.
    eng::GameObject& right = group(s, "LevelTopBarRight", bar);
    // Anchored to the bar's right end: a centre at -230 and a width of 460 put the group's right
    // edge exactly on the bar's edge. The wallet takes 0 to 232 and the button 246 to 446.
    right.require<eng::UiRect>().place({1.0f, 0.0f}, {-230.0f, 46.0f}, {460.0f, 92.0f});
    eng::GameObject& wallet = panel(s, "Wallet", right, box(0, 18, 232, 56), kCard);
    wallet.require<eng::Image>().cornerRadius = 28.0f;
    coinIcon(s, "WalletCoin", wallet, box(10, 8, 40, 40));
    eng::GameObject& coins = text(s, "coinstxt", wallet, "0", box(60, 4, 166, 48), 32.0f,
                                  colors::text, true, Align::Right);

    auto& interstitials = adController<ads::InterstitialAds>(s, "AdsInters");
    auto& rewarded = adController<ads::RewardedAds>(s, "AdsRewards");
    // Created with an empty callback, because the real one needs the component that is added to
    // this same button a few lines down.
    eng::GameObject& adBtn =
        button(s, "VideoAdCoins", right, "", box(246, 14, 200, 64), {}, kReward);
    adBtn.require<eng::Image>().cornerRadius = 32.0f;
    auto& video = adBtn.add<game::VideoAdsScript>();
    video.AdsInters = interstitials;
    video.AdsRewards = rewarded;
    video.coinstxt = textOf(coins);
    // Hands the component back to the caller, which passes look.video here; refreshBalances()
    // writes to its label.
    videoOut = &video;
    shape(s, "VideoAdPlayDisc", adBtn, box(10, 10, 44, 44), {1, 1, 1, 0.22f}, 22.0f);
    playIcon(s, "VideoAdPlay", adBtn, box(25, 20, 18, 24), colors::text);
    coinIcon(s, "VideoAdCoin", adBtn, box(62, 16, 32, 32));
    text(s, "VideoAdAmount", adBtn, "+1000", box(100, 8, 92, 48), 30.0f, colors::text, true);
    // The component acts first; the labels and the unlock offer are then updated from the saved
    // balance. The captured objects belong to this scene, as the button does.
    adBtn.require<eng::Button>().onClick = [&video, &look] {
        video.VideoAdCoins();
        look.refreshBalances();
        look.screen->updateSkipButton();  // the new coins may pay for an unlock
    };
}

void buildGroups(eng::Scene& s, eng::GameObject& scr, game::LevelScreen& ls,
                 LevelSelectLook& look) {
    // Tabs, so every group stays reachable whichever one the lock number opens on.
    eng::Ref<eng::GameObject>* parts[] = {&ls.LevelPart1, &ls.LevelPart2, &ls.LevelPart3};
    eng::GameObject* groups[3] = {};
    // All three groups are made before any tab, because each tab's callback needs the pointers of
    // all of them.
    for (int g = 0; g < 3; ++g) {
        eng::GameObject& part = group(s, "LevelPart" + std::to_string(g + 1), scr);
        *parts[g] = part;
        groups[g] = &part;
    }
    const char* tabCaptions[] = {"1 - 10", "11 - 20", "21 - 30"};
    for (int g = 0; g < 3; ++g) {
        // The callback copies the whole local array along with this pointer, so it does not depend
        // on this function's variables. It switches one group on and the other two off.
        eng::GameObject* shown = groups[g];
        eng::GameObject& tab = button(
            s, "ShowGroup" + std::to_string(g + 1), scr, tabCaptions[g],
            box(kGridLeft + static_cast<float>(g) * 166.0f, 108, 150, 50),
            [groups, shown] {
                for (eng::GameObject* o : groups) o->setActive(o == shown);
            },
            colors::buttonDark);
        tab.require<eng::Image>().cornerRadius = 25.0f;
        // Stores only the group and the image; LateUpdate() colours the tab, so a group opened by
        // other code lights the right one as well.
        look.tabs[static_cast<std::size_t>(g)] = {groups[g], tab.get<eng::Image>()};
    }
    text(s, "UnlockedCaption", scr, "UNLOCKED", box(560, 108, 140, 50), 22.0f, kMuted, true,
         Align::Right);
    // The count the player reads is the tiles that can be pressed: level 1 is open on a
    // fresh installation while the lock number still reads 0. The lock number itself
    // is kept in `levelidentity`, which is not drawn.
    look.unlockedCount = &textOf(text(s, "UnlockedCount", scr, "1", box(706, 104, 50, 58), 36.0f,
                                      colors::accent, true, Align::Right));
    ls.levelidentity = textOf(inactive(text(s, "levelidentity", scr, "0", box(706, 104, 50, 58),
                                            36.0f, colors::accent, true, Align::Right)));
    text(s, "UnlockedOf", scr, "/30", box(758, 108, 64, 50), 24.0f, kMuted, true, Align::Left);

    for (int k = 0; k < kLevelButtons; ++k) {
        const int level = k + 1;
        // Dereferenced without a check, so the catalogue must have an entry for each level from 1
        // to 30.
        const game::LevelInfo& info = *game::levelInfo(level);
        // With ten tiles to a group, level 18 has k = 17: place 7 in the second group, column 2
        // and row 1, so x = 40 + 2 * 156 = 352 and y = 176 + 156 = 332.
        const int inGroup = k % game::LevelScreen::kGroupSize;
        const int column = inGroup % 5, row = inGroup / 5;
        const float x = kGridLeft + static_cast<float>(column) * (kTileSize + kTileGap);
        const float y = kGridTop + static_cast<float>(row) * (kTileSize + kTileGap);
        eng::GameObject& part = *groups[k / game::LevelScreen::kGroupSize];
        const std::string n = std::to_string(level);

        // Six units larger than the tile on each side and created before it, so the tile covers
        // the middle and only a border shows. It is a sibling of the tile, not a child.
        eng::GameObject& ring =
            inactive(shape(s, "Selected" + n, part,
                           box(x - 6, y - 6, kTileSize + 12, kTileSize + 12), kRing, 28.0f));
        eng::GameObject& tile = button(
            s, "Level" + n, part, "", box(x, y, kTileSize, kTileSize),
            [&ls, level] {
                ls.levelNumber(level);
                ls.updateSkipButton();  // a first pick can make the offer
            },
            kTile);
        tile.require<eng::Image>().cornerRadius = 24.0f;
        auto& b = tile.require<eng::Button>();
        b.interactable = level == 1;  // a fresh installation unlocks nothing by itself
        // Added in level order, so index 0 is level 1; the controller relies on this list to reach
        // the buttons.
        ls.levels.push_back(&b);

        eng::GameObject& number = text(s, "Level" + n + "Number", tile, n,
                                       box(0, 14, kTileSize, 74), 62.0f, colors::text, true);
        // A locked tile keeps its number, dimmed, with a small padlock in its corner.
        eng::GameObject& lock =
            lockIcon(s, "Level" + n + "Lock", tile, box(kTileSize - 38, 12, 24, 30));
        eng::GameObject& badge =
            shape(s, "Level" + n + "Mode", tile, box(14, kTileSize - 40, kTileSize - 28, 28),
                  {0.06f, 0.07f, 0.09f, 0.80f}, 14.0f);
        eng::GameObject& badgeText = text(s, "Level" + n + "ModeText", badge, modeBadge(info.mode),
                                          centred(0, 0, 110, 28), 16.0f, colors::text, true);
        // Filled by position in the order of the fields of Tile; changing one order without the
        // other would mix up the object pointers.
        look.tiles.push_back(
            {level, &b, &number, &lock, &ring, &textOf(badgeText), modeColour(info.mode)});
    }
}

void buildSkipCard(eng::Scene& s, eng::GameObject& scr, game::LevelScreen& ls,
                   LevelSelectLook& look) {
    // Starts at the left edge of the grid and is 758 wide, so it ends at 798 like the tiles. The
    // second row of tiles ends at 466, which leaves 40 above the card.
    eng::GameObject& card = panel(s, "SkipCard", scr, box(kGridLeft, 506, 758, 184), kCard);
    card.require<eng::Image>().cornerRadius = 22.0f;
    text(s, "SkipTitle", card, "SKIP AHEAD", box(28, 22, 300, 44), 32.0f, colors::text, true,
         Align::Left);
    text(s, "SkipLine", card, "Unlock the next level now.", box(28, 66, 330, 34), 22.0f, kMuted,
         false, Align::Left);
    text(s, "BalanceCaption", card, "BALANCE", box(28, 120, 130, 40), 22.0f, kMuted, true,
         Align::Left);
    coinIcon(s, "BalanceCoin", card, box(150, 124, 32, 32));
    ls.CoinsTxt = textOf(
        text(s, "CoinsTxt", card, "0", box(190, 118, 170, 44), 32.0f, kCoin, true, Align::Left));

    eng::GameObject& skip =
        button(s, "SkipLevelBtn", card, "", box(370, 40, 362, 104), [&ls, &look] {
            // The unlock runs before the refresh, so both balance labels show what is left after
            // it.
            ls.SkipLevel();
            look.refreshBalances();
        });
    skip.require<eng::Image>().cornerRadius = 26.0f;
    text(s, "SkipLevelCaption", skip, "Unlock next level", box(0, 14, 362, 40), 30.0f, colors::text,
         true);
    text(s, "SkipPriceText", skip, "\u2014 2,500 coins", box(0, 58, 362, 34), 24.0f, colors::text);
    ls.SkipLevelBtn = skip;

    // Has the same box as the unlock button above; LateUpdate() shows one or the other and chooses
    // the wording.
    look.skipHint = &textOf(
        text(s, "SkipHint", card, "", box(370, 40, 362, 104), 24.0f, kMuted, true, Align::Center));
}

void buildLevelPanel(eng::Scene& s, eng::GameObject& scr, game::LevelScreen& ls,
                     LevelSelectLook& look) {
    eng::GameObject& lp = panel(s, "LevelPanel", scr, box(832, 108, 420, 582), kCard);
    lp.require<eng::Image>().cornerRadius = 26.0f;

    // A child of the panel, not of the details, because it has to stay visible while the details
    // are hidden.
    look.pickHint = &text(s, "PickHint", lp, "Pick a level\nto see its race.",
                          box(0, 170, 420, 120), 32.0f, kMuted, true);
    // Holds everything that describes a picked level, so one switch in LateUpdate() shows or hides
    // it all.
    eng::GameObject& details = inactive(group(s, "LevelDetails", lp));
    look.panelDetails = &details;

    text(s, "LevelCaption", details, "LEVEL", box(30, 22, 160, 36), 24.0f, kMuted, true,
         Align::Left);
    ls.LevelNumbertxt = textOf(text(s, "LevelNumbertxt", details, "-", box(26, 52, 150, 84), 80.0f,
                                    colors::text, true, Align::Left));
    for (const ModeText& m : kModeTexts) {
        const glm::vec4 c = modeColour(m.mode);
        // The four titles share one place, as do the four descriptions. All start hidden, and the
        // controller's fields give access to each of them.
        titleField(ls, m.mode) = inactive(text(
            s, m.titleName, details, m.title, box(150, 62, 250, 60), 36.0f, c, true, Align::Right));
        descriptionField(ls, m.mode) =
            inactive(text(s, m.descriptionName, details, m.description, box(30, 146, 360, 96),
                          21.0f, kMuted, false, Align::Left));
        look.modeObjects.push_back(&*titleField(ls, m.mode));
    }
    panel(s, "LevelRule", details, box(30, 136, 360, 3), {1, 1, 1, 0.10f});

    // The field: five racers or two, the player's in orange.
    ls.FivePlayer = inactive(group(s, "FivePlayer", details));
    ls.FivePlayer->require<eng::UiRect>().place({0.5f, 0.0f}, {0.0f, 298.0f}, {360.0f, 100.0f});
    // The racers stand 60 apart, at -120, -60, 0, 60 and 120, which centres the row. Index 0 is
    // the player.
    for (int i = 0; i < 5; ++i)
        racerIcon(s, "FiveRacer" + std::to_string(i + 1), *ls.FivePlayer,
                  -120.0f + 60.0f * static_cast<float>(i), i == 0 ? colors::button : kRival);
    text(s, "FiveCaption", *ls.FivePlayer, "5 RACERS", box(0, 74, 360, 30), 22.0f, colors::text,
         true);
    ls.TwoPlayer = inactive(group(s, "TwoPlayer", details));
    ls.TwoPlayer->require<eng::UiRect>().place({0.5f, 0.0f}, {0.0f, 298.0f}, {360.0f, 100.0f});
    racerIcon(s, "TwoRacer1", *ls.TwoPlayer, -60.0f, colors::button);
    text(s, "TwoVs", *ls.TwoPlayer, "VS", centred(0, -8, 60, 40), 28.0f, colors::accent, true);
    racerIcon(s, "TwoRacer2", *ls.TwoPlayer, 60.0f, kRival);
    text(s, "TwoCaption", *ls.TwoPlayer, "HEAD TO HEAD", box(0, 74, 360, 30), 22.0f, colors::text,
         true);

    // The winning places: a podium whose second and third steps go in a duel.
    eng::GameObject& podium = group(s, "Podium", details);
    podium.require<eng::UiRect>().place({0.5f, 0.0f}, {0.0f, 436.0f}, {360.0f, 76.0f});
    text(s, "PodiumCaption", podium, "WINNING PLACES", box(0, -26, 360, 24), 18.0f, kMuted, true);
    // The steps differ in height but stand on one line: 24 + 52, 6 + 70 and 38 + 38 all end at 76,
    // the group's height. A change to one number of a pair needs the other changed too.
    ls.secondbr = shape(s, "secondbr", podium, box(70, 24, 70, 52), kSilver, 8.0f);
    text(s, "SecondPlace", *ls.secondbr, "2", centred(0, 0, 70, 52), 30.0f, kTopBar, true);
    // Kept in no field, because first place counts in every mode and this step is never hidden.
    eng::GameObject& first = shape(s, "firstbr", podium, box(145, 6, 70, 70), kGold, 8.0f);
    text(s, "FirstPlace", first, "1", centred(0, 0, 70, 70), 36.0f, kTopBar, true);
    ls.thirdbr = shape(s, "thirdbr", podium, box(220, 38, 70, 38), kBronze, 8.0f);
    text(s, "ThirdPlace", *ls.thirdbr, "3", centred(0, 0, 70, 38), 26.0f, kTopBar, true);

    // Sits on the panel and not in the details, so it is visible before a level is picked;
    // LateUpdate() decides whether it can be pressed.
    eng::GameObject& play =
        button(s, "loadScene", lp, "", box(30, 494, 360, 70), [&ls] { ls.loadScene(); });
    play.require<eng::Image>().cornerRadius = 35.0f;
    look.play = play.get<eng::Button>();
    text(s, "PlayCaption", play, "RACE", box(100, 0, 160, 70), 38.0f, colors::text, true);
    playIcon(s, "PlayIcon", play, box(250, 20, 24, 30), colors::text);
}

}  // namespace

eng::GameObject& buildLevelSelect(eng::Scene& s, eng::GameObject& canvasRoot) {
    eng::GameObject& scr = fullPanel(s, "LevelScr", canvasRoot, kBackground);
    // The callbacks built below keep references to these two components, which live on the screen
    // object together with the buttons that use them.
    auto& ls = scr.add<game::LevelScreen>();
    auto& look = scr.add<LevelSelectLook>();
    look.screen = &ls;
    // Back to the main menu and its coin bar, found by name when pressed.
    look.back = [&s, &scr] {
        eng::GameObject* menu = s.find("MenuScr");
        // Without a menu to return to, the screen stays open rather than leaving the player with
        // nothing on show. The coin bar is optional and is skipped when absent.
        if (!menu) return;
        menu->setActive(true);
        if (eng::GameObject* bar = s.find("CoinBar")) bar->setActive(true);
        scr.setActive(false);
    };
    buildTopBar(s, scr, look, look.video);
    // The tiles, the unlock card and the level's panel keep their reference layout,
    // centred under the bar whatever the window's shape.
    eng::GameObject& under = group(s, "LevelBody", scr);
    // Leaves out the 92 units of the top bar, so the stage is centred in what remains: 720 - 92 =
    // 628, the height given to it below.
    under.require<eng::UiRect>().offsetMin = {0.0f, 92.0f};
    eng::GameObject& body = stage(s, "LevelStage", under, {1280.0f, 628.0f});
    eng::GameObject& content = group(s, "LevelContent", body);
    // Moves the content's top edge back up by the bar's height, so the builders can count y from
    // the top of the screen. A tab at y = 108 then lies 16 below the bar.
    content.require<eng::UiRect>().offsetMin = {0.0f, -92.0f};
    // These three fill the fields that OnEnable() and LateUpdate() read, so all of them have to
    // run before the screen can be shown.
    buildGroups(s, content, ls, look);
    buildSkipCard(s, content, ls, look);
    buildLevelPanel(s, content, ls, look);
    // Shown by the menu; the set-up runs when it first is.
    scr.setActive(false);
    return scr;
}

}  // namespace content
