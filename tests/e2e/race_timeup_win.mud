# An Elimination race (level 7) decided on the clock: the player stands third at the
# last checkpoint, so the time-up is a win, paid and advanced once the end scene loads.
set LevelNumber int 7
set PlayerPosition int 3
set gameplaystart int 1
set coins int 0
load Race
expect scene Race
expect text TotalOpponentstxt "5"
expect active ModernEnvDay true
expect active ModernTrackForward/Layout3 true
expect active ModernTrackForwardMode/FinishLine false
frames 1
expect text timer "01:30"
expect canControl OppQuad1 false

# The opponents wait on the grid for four seconds.
wait 3.5
expect canControl OppQuad1 false
expect canControl OppQuad4 false
wait 0.6
expect canControl OppQuad1 true
expect canControl OppQuad4 true
expect text timer "01:26"

# Paused, half a minute of real time is 0.03 s of game time.
click PauseBtn
expect active PauseSetting true
wait 30
expect text timer "01:26"
click ResumeBtn
expect active PauseSetting false

# Escape pauses too.
key down Escape
frames 1
key up Escape
frames 1
expect active PauseSetting true
click ResumeBtn

# Standing on the grid, the player is pushed through the first checkpoint by the
# released rivals and numbered there; the script numbers it third again shortly before
# the clock runs out, as a later checkpoint would.
wait 80
set PlayerPosition int 3
wait 6.2
expect active TimesText true
expect text TimesText "Times Up\nYou Win"
expect text timer "00:00"
wait 3.5
expect scene Race
wait 0.7
expect scene Ending
expect saved LevelNumber 8
# 100 coins for third place, plus the per-second credit for about 94 s in the race
# scene: at 60 frames a second the float sum passes 1 on the 61st frame and the
# fraction is dropped, so a coin is paid every 61 frames, 92 in all.
expect saved coins 192
