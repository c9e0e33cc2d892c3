#pragma once
// The handlers of the quit, rate and privacy-policy buttons and of the "More games"
// row of store links. Every address comes from the game's configuration and passes the
// link gate before the opener sees it; a refused address is logged and nothing opens.

#include <cstddef>

#include "engine/component.h"

namespace game {

class RateUs : public eng::Component {
  public:
    RateUs();

    // Commits the saved store and asks the engine to quit at the end of the frame.
    void QuitBtn();
    // The game's rating page.
    void rateus();
    // The privacy-policy page.
    void Privacypolicy();
    // The store pages of the maker's other games, in the configured order.
    void StoreLink1();
    void StoreLink2();
    void StoreLink3();
    void StoreLink4();
    void StoreLink5();
    void StoreLink6();
    void StoreLink7();
    void StoreLink8();
    void StoreLink9();
    void StoreLink10();
    void StoreLink11();

    static constexpr std::size_t kStoreLinks = 11;
    // Store link 1..11; anything else is logged and ignored.
    void storeLink(std::size_t number);
};

}  // namespace game
