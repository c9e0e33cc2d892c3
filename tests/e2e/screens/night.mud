# The night level (4) in a window, for the screenshot set: the race at night, then
# the player's quad put on the finish line ahead of everyone (the outcome text), and
# the end scene's board that follows.
set LevelNumber int 4
set gameplaystart int 1
set player int 0
set PlayerPosition int 5
load Race
expect scene Race
expect active ModernEnvNight true
autopilot on
wait 7
screenshot night.png

# Over the line first: a win, shown at once, and the end scene two seconds later.
place PlayerQuad1 at ModernTrackForwardMode/FinishLine 0 1 0
wait until active WinTxt true 3
wait 0.3
expect text WinTxt "Level Completed\nYou Win"
screenshot outcome.png
wait 2
expect scene Ending

# The board comes up after the end scene's two seconds of loading; the win's
# interstitial advertisement covers it until its countdown lets it close (scripts
# close it at once then).
wait until active MainPanel true 4
wait until active AdScreen false 10
wait 0.3
expect text PlayerPosition2 "1st"
screenshot ending.png
