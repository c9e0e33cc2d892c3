# The end scene after a lost race (winlose stays 0) that the player still finished
# first: the loading screen, the lose panel with the results board, its bonuses paid
# once, the quit panel, and the level skip back to the level select.
set LevelNumber int 7
set coins int 3000
set PlayerPosition int 1
set playertime float 83.9
set skid int 12
set nos int 25
set A1Position int 2
set a1 float 75.3
set A2Position int 3
set a2 float 0.0
set A3Position int 0
set A4Position int 0
load Ending
expect scene Ending
expect active Loading true
expect active MainPanel false

wait 2.5
expect active Loading false
expect active MainPanel true
expect active losepanel true
expect active winpanel false
expect text PlayerPosition "1st"
expect text PlayerPosition2 "1st"
expect text XTime "x5"
expect text XDrift "x5"
expect text XNos "x5"
expect text TotalTime "415"
expect text TotalDrift "60"
expect text TotalNos "125"
expect text TotalResult "600"
expect text pos1 "You"
expect text Time1 "01:23:90"
expect active Red1 true
expect text pos2 "PLAYER 01"
expect text Time2 "01:15:30"
expect text pos3 "PLAYER 02"
expect text Time3 "00:00:00"
expect text pos4 "-"
expect active Red2 false
# 600 from the board, plus a coin each 61 frames at 60 frames a second: 2 so far.
expect saved coins 3602

# Paid once: another second brings only the per-second coin.
wait 1
expect saved coins 3603

# Escape brings up the quit panel and pauses nothing; the close button hides it.
key down Escape
frames 1
key up Escape
frames 1
expect active QuitSetting true
click CloseBtn
expect active QuitSetting false

# The skip: 2,500 coins, the next level, and the menu opens on the level select.
click SkipBtn
expect scene Menu
expect saved coins 1103
expect saved LevelNumber 8
