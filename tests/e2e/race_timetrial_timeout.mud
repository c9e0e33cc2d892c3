# A Time Trial (level 9) the player never drives. The quad, left standing on the grid
# while the opponents drive off, reaches no checkpoint, so the fourth place an earlier
# race left stands. The finish stays in a Time Trial but is never reached, so the clock
# decides: fourth place at the time-up is a loss, the level stays, and the end scene
# loads four seconds later.
set LevelNumber int 9
set PlayerPosition int 4
set gameplaystart int 1
set player int 0
set coins int 0
load Race
expect scene Race
expect active GreenTrackForwardMode/FinishLine true
frames 1
expect text timer "01:30"
wait 89.5
expect active TimesText false
wait 0.8
expect active TimesText true
expect saved PlayerPosition 4
expect text TimesText "Times Up\nYou Lose"
expect active WinTxt false
expect active FailTxt false
wait 3.5
expect scene Race
wait 0.7
expect scene Ending
expect saved LevelNumber 9
