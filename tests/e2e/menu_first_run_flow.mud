# A new player's way through the front end: the first start's tour, a quad bought at
# exactly its price and a second refused one coin short, a One vs One level picked
# and raced on the autopilot, back through the end scene to the level select, a level
# unlock bought there, and the main menu on the third start of the menu.

# The first start: the tour over the settings and the language choice, quality 2.
expect scene Menu
expect saved onlyone 1
expect saved Quality 2
expect active MenuScr false
expect active SettingScr true
expect active LanguageScr true
expect active PrivacyPanel true
expect active Letsplay true
expect active handLang true
expect active hand1 true
expect active hand2 false
expect active level1hand false
click ClosePrivacy
click CloseLanguage
click CloseSettings
click CloseLetsplay
expect active MenuScr true
expect active hand4 true

# The garage: the second quad at exactly 5,000 coins; buying does not choose it.
set coins int 5000
click OpenGarage
expect active GarageScr true
expect active SelectBtn true
click NextQuad
expect active BuyBtn true
expect active SelectBtn false
expect text BuyPrice "Buy in 5,000 coins"
click BuyBtn
expect saved coins 0
expect saved quad2 1
expect saved player 0
expect active SelectBtn true
expect active BuyBtn false
expect text CoinBar/CoinsTxt "0"
click SelectBtn
expect saved player 1
# The third quad one coin short: refused, nothing taken.
set coins int 9999
click NextQuad
expect text BuyPrice "Buy in 10,000 coins"
click BuyBtn
expect text BuyPrice "Not Enough Coins! Buy in 10,000 coins"
expect saved coins 9999
expect saved quad3 0
expect active SelectBtn false
click GarageScr/Back
expect active MenuScr true

# The level select: level 3 is One vs One, with the two-racer panel.
set LockNumber int 3
set gameplaystart int 1
click OpenLevels
expect active LevelScr true
expect active MenuScr false
click Level3
expect saved LevelNumber 3
expect active TwoPlayer true
expect active FivePlayer false
click loadScene
expect scene Race
autopilot on
wait 110
expect scene Ending
autopilot off

# The end scene's LEVELS button opens the menu straight on the level select (the
# menu's second start ends the tour).
wait 2.5
click RestartBtn
expect scene Menu
expect saved onlyone 2
expect active LevelScr true
expect active MenuScr false
expect active level1hand false
# A level unlock for 2,500 coins.
set coins int 5000
set LockNumber int 5
click SkipLevelBtn
expect saved coins 2500
expect saved LockNumber 6

# The third start: the main menu.
load Menu
expect scene Menu
expect saved onlyone 2
expect active MenuScr true
expect active LevelScr false
expect active SettingScr false
expect active Letsplay false
expect text CoinBar/CoinsTxt "2500"
