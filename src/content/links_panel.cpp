/*
 * Builds the main menu's outgoing links: a promotion card that starts hidden, a row of three pill
 * buttons, two modal panels and a notice for links that would not open. buildMenuLinks creates the
 * RateUs and ShareAndRate components before the panels, because the panels' button callbacks hold
 * references to them. The row lives under `menuScr` and hides with it, while the panels sit on a
 * canvas of their own and are shown and hidden separately. Failed links come back through the URL
 * opener's failure queue, which LinkNotice polls every frame.
 */
#include "content/links_panel.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "content/widgets.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "game/frontend/demo.h"
#include "game/frontend/rate_us.h"
#include "game/frontend/share_and_rate.h"
#include "services/game_config.h"
#include "services/url_opener.h"

namespace content {

namespace {

// Above the menus and the settings, below the language choice, privacy and quit.
constexpr int kLinksOrder = 12;
// The note about a link that would not open goes over everything of the menu.
constexpr int kLinkNoticeOrder = 30;
// Counted in unscaled seconds. A new failure starts the count again, so the note stays this long
// after the last one.
constexpr float kLinkNoticeSeconds = 8.0f;

const glm::vec4 kGlass{0.05f, 0.06f, 0.08f, 0.82f};
const glm::vec4 kCard{0.11f, 0.12f, 0.15f, 0.98f};
const glm::vec4 kTile{0.17f, 0.18f, 0.22f, 1.0f};
const glm::vec4 kMuted{0.70f, 0.74f, 0.80f, 1.0f};
const glm::vec4 kPromo{0.86f, 0.28f, 0.12f, 1.0f};

// `text` broken into lines of at most `width` characters at spaces, at most three lines
// (the share text is configuration and may be long).
std::string wrapped(const std::string& text, std::size_t width) {
    // Sizes are counted in bytes, so a character that takes several bytes in UTF-8 uses up more of
    // `width` than one column.
    std::vector<std::string> lines;
    std::string line, word;
    // Moves the finished word onto the current line, or starts a new line when it would not fit. A
    // word longer than `width` is not cut: it gets a line to itself that runs over.
    auto flushWord = [&] {
        if (word.empty()) return;
        // The 1 is the joining space. At width 46, a 40-character line still takes a 5-letter word
        // (40 + 1 + 5 = 46), but a 6-letter word makes 47 and goes to the next line.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    };
    for (const char c : text) {
        // A newline counts as a plain space, so line breaks in the configured text are not kept.
        // Runs of separators collapse, as flushWord does nothing on an empty word.
        if (c == ' ' || c == '\n')
            flushWord();
        else
            word += c;
    }
    // The last word has no separator after it, so it is flushed here; without this the text would
    // lose its end.
    flushWord();
    if (!line.empty()) lines.push_back(line);
    std::string out;
    // Lines past the third are dropped and marked with dots. The dots are added after wrapping, so
    // the third line may exceed `width` by three characters.
    for (std::size_t i = 0; i < lines.size() && i < 3; ++i) out += (i ? "\n" : "") + lines[i];
    if (lines.size() > 3) out += "...";
    return out;
}

// Returns the object it was given, so it can wrap a panel or button call inside one expression;
// `bold` works the same way for labels.
eng::GameObject& rounded(eng::GameObject& o, float radius) {
    o.require<eng::Image>().cornerRadius = radius;
    return o;
}

eng::GameObject& bold(eng::GameObject& o) {
    o.require<eng::Text>().bold = true;
    return o;
}

// A button with a bold caption and round ends.
eng::GameObject& pillButton(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                            const std::string& caption, const Place& at,
                            std::function<void()> onClick, const glm::vec4& color, float fontSize) {
    // The button itself gets an empty caption, and a separate label carries the text in the wanted
    // size. The radius is half the height but at most 20, so a 64-high button gets 20 and not 32.
    eng::GameObject& b = rounded(button(s, name, parent, "", at, std::move(onClick), color),
                                 std::min(at.size.y * 0.5f, 20.0f));
    bold(label(s, name + "Caption", b, caption, {{0.5f, 0.5f}, {0, 0}, at.size}, fontSize));
    return b;
}

// A dimmed full screen with a centred card and an orange stripe at its top.
eng::GameObject& modal(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                       glm::vec2 size, eng::GameObject*& screen) {
    // Two objects go back to the caller: `screen` is the full-screen object to show and hide, and
    // the returned card is where the content goes. The screen starts hidden.
    screen = &fullPanel(s, name, parent, {0.0f, 0.0f, 0.0f, 0.7f});
    screen->setActive(false);
    eng::GameObject& card =
        rounded(panel(s, name + "Card", *screen, {{0.5f, 0.5f}, {0, 0}, size}, kCard), 22.0f);
    // Centred 4 below the top edge and 8 high, the stripe lies flush with the card's top. It is 44
    // narrower than the card, 22 a side, which matches the corner radius.
    rounded(panel(s, name + "Stripe", card, {{0.5f, 0.0f}, {0.0f, 4.0f}, {size.x - 44.0f, 8.0f}},
                  colors::button),
            4.0f);
    return card;
}

// Demo sits on a holder of its own and not on the button, so hiding the card leaves the
// component's object active. The press callback keeps a reference to it.
void buildPromotion(eng::Scene& s, eng::GameObject& menuScr) {
    eng::GameObject& holder = s.create("Demo", &menuScr);
    auto& demo = holder.add<game::Demo>();
    // The promotion card, under the coin balance. Hidden at load, so nothing can open
    // a stale link before this start's fetch has succeeded.
    const Place at{{1.0f, 0.0f}, {-150.0f, 160.0f}, {250.0f, 118.0f}};
    eng::GameObject& btn =
        rounded(button(
                    s, "CustomBtn", menuScr, "", at, [&demo] { demo.OpenLink(); }, kPromo),
                20.0f);
    bold(label(s, "CustomBtnTag", btn, "NEW GAME", {{0.5f, 0.0f}, {0.0f, 26.0f}, {230.0f, 26.0f}},
               20.0f, colors::accent));
    bold(label(s, "CustomBtnCaption", btn, "TRY IT FREE",
               {{0.5f, 0.0f}, {0.0f, 62.0f}, {230.0f, 38.0f}}, 30.0f));
    label(s, "CustomBtnHint", btn, "opens in your browser",
          {{0.5f, 0.0f}, {0.0f, 96.0f}, {230.0f, 22.0f}}, 16.0f, {1.0f, 0.9f, 0.85f, 0.9f});
    btn.setActive(false);
    demo.CustomBtn = btn;
}

// Returns the full screen and not the card, since the caller's button has to switch the whole
// modal on. The tiles keep a reference to `rate`, which must live as long as they do.
eng::GameObject& buildMoreGames(eng::Scene& s, eng::GameObject& layer, game::RateUs& rate) {
    eng::GameObject* screen = nullptr;
    eng::GameObject& card = modal(s, "MoreGamesPanel", layer, {1040.0f, 560.0f}, screen);
    bold(label(s, "MoreGamesTitle", card, "MORE GAMES",
               {{0.5f, 0.0f}, {0.0f, 58.0f}, {600.0f, 56.0f}}, 44.0f));
    label(s, "MoreGamesText", card, "More mud, more speed: our other games in the store.",
          {{0.5f, 0.0f}, {0.0f, 104.0f}, {900.0f, 30.0f}}, 22.0f, kMuted);
    const services::GameConfig& config = services::GameConfig::current();
    // Four tiles a row; the last row of three is centred.
    constexpr float kW = 226.0f, kH = 92.0f, kGapX = 20.0f, kGapY = 16.0f;
    for (std::size_t i = 0; i < game::RateUs::kStoreLinks; ++i) {
        const std::size_t row = i / 4, col = i % 4;
        // Rows 0 and 1 hold four tiles and the rest go to the last row. The subtraction is
        // unsigned, so this layout needs more than eight links, and at most twelve to keep to
        // three rows.
        const std::size_t inRow = row < 2 ? 4 : game::RateUs::kStoreLinks - 8;
        // Centre of the row's first tile, measured from the card's middle. Four tiles span 4 * 226
        // + 3 * 20 = 964, so the first is at -482 + 113 = -369; three span 718 and start at -246,
        // which puts the second at 0.
        const float left =
            -(static_cast<float>(inRow) * kW + static_cast<float>(inRow - 1) * kGapX) * 0.5f +
            kW * 0.5f;
        const Place at{{0.5f, 0.0f},
                       {left + static_cast<float>(col) * (kW + kGapX),
                        184.0f + static_cast<float>(row) * (kH + kGapY)},
                       {kW, kH}};
        // Store links are numbered from 1 in the object names, on the tiles and in storeLink,
        // while `storeTitles` is indexed from 0.
        const std::size_t number = i + 1;
        const std::string name = "StoreLink" + std::to_string(number);
        eng::GameObject& tile =
            rounded(button(
                        s, name, card, "", at, [&rate, number] { rate.storeLink(number); }, kTile),
                    16.0f);
        rounded(panel(s, name + "Mark", tile, {{0.0f, 0.5f}, {30.0f, 0.0f}, {36.0f, 36.0f}},
                      colors::button),
                18.0f);
        bold(label(s, name + "Number", tile, std::to_string(number),
                   {{0.0f, 0.5f}, {30.0f, 0.0f}, {36.0f, 36.0f}}, 20.0f));
        eng::GameObject& title =
            bold(label(s, name + "Caption", tile, config.storeTitles[i],
                       {{0.0f, 0.5f}, {128.0f, -12.0f}, {150.0f, 30.0f}}, 21.0f));
        title.require<eng::Text>().align = eng::Text::Align::Left;
        eng::GameObject& store =
            label(s, name + "Store", tile, "IN THE STORE >",
                  {{0.0f, 0.5f}, {128.0f, 16.0f}, {150.0f, 22.0f}}, 15.0f, colors::accent);
        store.require<eng::Text>().align = eng::Text::Align::Left;
    }
    // `screen` is captured by value: it is a local pointer, and a reference to it would dangle
    // once this function returns.
    pillButton(
        s, "CloseMoreGames", card, "\xe2\x86\x90 BACK",
        {{0.5f, 1.0f}, {0.0f, -56.0f}, {260.0f, 68.0f}}, [screen] { screen->setActive(false); },
        colors::buttonDark, 26.0f);
    return *screen;
}

void buildShare(eng::Scene& s, eng::GameObject& layer, game::ShareAndRate& share) {
    eng::GameObject* screen = nullptr;
    eng::GameObject& card = modal(s, "SharePanel", layer, {640.0f, 450.0f}, screen);
    // The panel is handed over here because its close button goes through CloseShare, not through
    // a setActive of its own.
    share.SharePanel = *screen;
    bold(label(s, "ShareTitle", card, "SHARE VIA", {{0.5f, 0.0f}, {0.0f, 58.0f}, {560.0f, 56.0f}},
               44.0f));
    eng::GameObject& quote = rounded(
        panel(s, "ShareQuote", card, {{0.5f, 0.0f}, {0.0f, 140.0f}, {560.0f, 76.0f}}, kTile),
        14.0f);
    // The text is read and wrapped once, at build time, so a later change to `share.body` does not
    // reach this label.
    label(s, "ShareQuoteText", quote, wrapped(share.body, 46),
          {{0.5f, 0.5f}, {0, 0}, {530.0f, 60.0f}}, 19.0f, kMuted);
    pillButton(
        s, "CopyShareText", card, "COPY TO CLIPBOARD",
        {{0.5f, 0.0f}, {0.0f, 232.0f}, {440.0f, 66.0f}}, [&share] { share.CopyShareText(); },
        colors::button, 26.0f);
    pillButton(
        s, "MailShareText", card, "SEND BY MAIL", {{0.5f, 0.0f}, {0.0f, 310.0f}, {440.0f, 66.0f}},
        [&share] { share.MailShareText(); }, colors::buttonDark, 26.0f);
    pillButton(
        s, "RateUs", card, "\xe2\x98\x85 RATE", {{0.5f, 1.0f}, {-110.0f, -46.0f}, {200.0f, 54.0f}},
        [&share] { share.RateUs(); }, colors::buttonDark, 22.0f);
    pillButton(
        s, "CloseShare", card, "CLOSE", {{0.5f, 1.0f}, {110.0f, -46.0f}, {200.0f, 54.0f}},
        [&share] { share.CloseShare(); }, colors::buttonDark, 22.0f);
}

// Tells the player when a link could not be opened (no browser here) and that its
// address is on the clipboard; the note goes after a while or on a press.
class LinkNotice : public eng::Component {
  public:
    // `card` and `text` are used without a check, so both must be set before the first Update;
    // buildLinkNotice does so.
    eng::GameObject* card = nullptr;
    eng::Text* text = nullptr;
    void Update() override {
        // Empties the queue in one frame. When several links failed, the last one's text stays,
        // and the countdown restarts with each.
        while (auto f = services::UrlOpener::instance().takeFailure()) {
            text->text = services::linkFailureText(*f);
            card->setActive(true);
            left_ = kLinkNoticeSeconds;
        }
        if (!card->activeSelf()) return;
        // Unscaled time lets the note run out even while the game's own time is slowed or stopped.
        left_ -= time().unscaledDeltaTime();
        if (left_ <= 0.0f) card->setActive(false);
    }

  private:
    float left_ = 0.0f;
};

void buildLinkNotice(eng::Scene& s) {
    // LinkNotice goes on the canvas and not on the card: it has to keep polling while the card is
    // hidden, as it is what shows the card again.
    eng::GameObject& layer = canvas(s, "LinkNoticeCanvas", kLinkNoticeOrder);
    auto& notice = layer.add<LinkNotice>();
    eng::GameObject& card = inactive(rounded(
        panel(s, "LinkNotice", layer, {{0.5f, 0.0f}, {0.0f, 70.0f}, {900.0f, 96.0f}}, kCard),
        18.0f));
    notice.card = &card;
    // The stripe takes no presses, so a click on it still reaches the card's button and dismisses
    // the note.
    panel(s, "LinkNoticeStripe", card, {{0.0f, 0.5f}, {6.0f, 0.0f}, {8.0f, 72.0f}}, colors::button)
        .require<eng::Image>()
        .raycastTarget = false;
    eng::GameObject& t =
        label(s, "LinkNoticeText", card, "", {{0.5f, 0.5f}, {10.0f, 0.0f}, {840.0f, 84.0f}}, 24.0f);
    // The failure text varies in length, so it shrinks to stay inside the card.
    textOf(t).shrinkToFit = true;
    notice.text = &textOf(t);
    // A press on the note puts it away.
    card.add<eng::Button>().onClick = [&card] { card.setActive(false); };
}

}  // namespace

void buildMenuLinks(eng::Scene& s, eng::GameObject& menuScr) {
    buildPromotion(s, menuScr);
    buildLinkNotice(s);

    eng::GameObject& layer = canvas(s, "LinksCanvas", kLinksOrder);
    eng::GameObject& links = s.create("MenuLinks", &menuScr);
    links.add<eng::UiRect>().fill();
    auto& rate = links.add<game::RateUs>();
    auto& share = links.add<game::ShareAndRate>();
    eng::GameObject& more = buildMoreGames(s, layer, rate);
    buildShare(s, layer, share);

    // The row along the bottom right, over the turntable.
    const float y = -62.0f;
    // The three buttons are 226 apart, their width of 210 plus a gap of 16: -130, -356, -582 from
    // the right edge. Keep that step when changing one.
    pillButton(
        s, "rateus", links, "\xe2\x98\x85 RATE US", {{1.0f, 1.0f}, {-130.0f, y}, {210.0f, 64.0f}},
        [&rate] { rate.rateus(); }, kGlass, 24.0f);
    pillButton(
        s, "OnAndroidTextSharingClick", links, "SHARE",
        {{1.0f, 1.0f}, {-356.0f, y}, {210.0f, 64.0f}},
        [&share] { share.OnAndroidTextSharingClick(); }, kGlass, 24.0f);
    pillButton(
        s, "OpenMoreGames", links, "MORE GAMES", {{1.0f, 1.0f}, {-582.0f, y}, {210.0f, 64.0f}},
        [&more] { more.setActive(true); }, colors::button, 24.0f);
}

// The link carries a RateUs of its own, so it works on any parent and does not need buildMenuLinks
// to have run. The holder has the button's size, so the button simply sits at its centre.
void addPrivacyLink(eng::Scene& s, eng::GameObject& parent, glm::vec2 anchor, glm::vec2 offset) {
    const Place at{anchor, offset, {380.0f, 46.0f}};
    eng::GameObject& link = s.create("PrivacypolicyLink", &parent);
    link.add<eng::UiRect>().place(at.anchor, at.offset, at.size);
    auto& rate = link.add<game::RateUs>();
    eng::GameObject& b = button(s, "Privacypolicy", link, "", {{0.5f, 0.5f}, {0, 0}, at.size},
                                [&rate] { rate.Privacypolicy(); }, {1.0f, 1.0f, 1.0f, 0.06f});
    rounded(b, 23.0f);
    bold(label(s, "PrivacypolicyCaption", b, "READ THE PRIVACY POLICY \xe2\x86\x92",
               {{0.5f, 0.5f}, {0, 0}, at.size}, 20.0f, colors::accent));
}

}  // namespace content
