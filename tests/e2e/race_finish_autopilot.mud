# A Classic race (level 1) driven to the end by the autopilot: the player's quad laps
# the circuit and crosses the finish line about 72 s into the race. The finish line
# numbers it first, and the quad's own contact handler then reads that position: a
# win, shown at once, and the end scene two seconds after the decision.
set LevelNumber int 1
set gameplaystart int 1
set player int 0
set PlayerPosition int 5
autopilot on
load Race
expect scene Race
expect active ModernTrackForwardMode/FinishLine true
expect text CarPosition "-"
wait 30
expect active WinTxt false
expect active FailTxt false
# The HUD under way: the speedometer reads the quad's speed, nothing warns.
expect number SpeedTxt > 20
expect active WrongWayTxt false
wait until active WinTxt true 90
expect active WinTxt true
expect text WinTxt "Level Completed\nYou Win"
expect text CheckpointTxt "7/7"
expect active FailTxt false
expect scene Race
wait 1
expect scene Race
wait 1
expect scene Ending
expect saved LevelNumber 2

# The end scene's board, after its two seconds of loading: the standings with "You"
# on the player's row (first here: the autopilot replays the same race every time, and
# level 1's rivals are the slowest of the game).
wait 2.5
expect active MainPanel true
expect text PlayerPosition2 "1st"
expect text pos1 "You"
expect text XTime "x5"
