# Turning round and driving back along the track: after about a second and a half
# against the track's direction the HUD says "WRONG WAY"; turned round again and
# driven on, the warning goes.
set LevelNumber int 1
set gameplaystart int 1
load Race
wait 4
key down Up
wait 5
expect active WrongWayTxt false
# A handbrake turn to the left, then on at full throttle the way we came.
key down Space
key down Left
wait 2
key up Space
wait 1
key up Left
wait until active WrongWayTxt true 4
expect text WrongWayTxt "WRONG WAY"
wait 2
expect active WrongWayTxt true
key down Space
key down Left
wait 2
key up Space
wait 1
key up Left
wait until active WrongWayTxt false 3
wait 2
expect active WrongWayTxt false
