# Twenty damaging hits crash the player's quad: a barrel is put against the quad on
# the grid and taken away again, twenty times, all before the opponents leave the grid
# at 4 s (so no rival adds a hit); the nineteenth hit leaves the race going, the
# twentieth loses it and the end scene follows two seconds later.
set LevelNumber int 1
set gameplaystart int 1
set player int 0
load Race
expect scene Race
wait 0.3
expect text Healthtxt "100"
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
wait 0.1
expect text Healthtxt "5"
expect active FailTxt false
expect scene Race
place Barrel at PlayerQuad1 0 0.5 0
frames 3
place Barrel at World 0 -200 0
expect text Healthtxt "0"
expect active FailTxt true
expect text FailTxt "Fully Crashed\nYou Lose"
expect active WinTxt false
wait 1.9
expect scene Race
wait 0.2
expect scene Ending
expect saved LevelNumber 1
