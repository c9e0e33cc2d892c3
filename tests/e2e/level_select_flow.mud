# The level select on the real menu: open it from the main menu, pick a One vs One
# level (two racers, no bars) and a Classic one (five racers and the bars), buy an
# unlock with exactly 2,500 coins, see it refused at 2,499, and race the new level.
set onlyone int 2
# A fresh installation: the lock number reads 0 while level 1 is open, and the count
# on screen is the levels that can be played; locked tiles keep their numbers.
load Menu
click OpenLevels
frames 1
expect text levelidentity "0"
expect text UnlockedCount "1"
expect active Level1Lock false
expect active Level2Number true
expect active Level2Lock true
set coins int 2500
set LockNumber int 4
set LevelNumber int 3
load Menu
expect scene Menu
click OpenLevels
expect active LevelScr true
expect active MenuScr false
expect active LevelPart1 true
expect text levelidentity "4"
frames 1
expect text UnlockedCount "4"
expect text LevelScr/CoinsTxt "2500"

click Level3
expect saved LevelNumber 3
expect text LevelNumbertxt "3"
expect active OnevsOnetxt true
expect active OnevsOnetxtD true
expect active TwoPlayer true
expect active FivePlayer false
expect active secondbr false
expect active thirdbr false

click Level1
expect saved LevelNumber 1
expect active Classictxt true
expect active ClassictxtD true
expect active OnevsOnetxt false
expect active FivePlayer true
expect active TwoPlayer false
expect active secondbr true
expect active thirdbr true

# Exactly the price: the fifth level opens and nothing is left.
expect active SkipLevelBtn true
click SkipLevelBtn
expect saved coins 0
expect saved LockNumber 5
expect text LevelScr/CoinsTxt "0"
expect text levelidentity "5"
frames 1
expect text UnlockedCount "5"
expect active SkipLevelBtn false

# One coin short, next time round: no offer, nothing taken.
set coins int 2499
load Menu
click OpenLevels
expect active SkipLevelBtn false
expect saved coins 2499
expect saved LockNumber 5

# Back to the main menu and in again; then race the level just bought.
click LevelScr/Back
expect active MenuScr true
expect active LevelScr false
click OpenLevels
click Level5
expect saved LevelNumber 5
click loadScene
expect scene Race
