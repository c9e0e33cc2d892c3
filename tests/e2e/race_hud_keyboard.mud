# Driving with the keyboard: the on-screen controls give way while the keys drive,
# a press on the open road leaves them hidden, and a press where the gas pedal is
# brings them back. The speedometer and the checkpoint count follow the drive.
set LevelNumber int 1
set gameplaystart int 1
set controlN int 0
load Race
wait 1
expect active RaceControls true
expect text SpeedTxt "0"
expect text CheckpointTxt "0/7"
expect active WrongWayTxt false
key down Up
wait 0.5
expect active RaceControls false
wait 5
expect number SpeedTxt > 20
expect active RaceControls false
# The middle of the road and the pause button's neighbour are not the controls.
tap 640 300
expect active RaceControls false
key up Up
# The gas pedal (the touch scheme's right-hand pad).
tap 1175 490
expect active RaceControls true
key down W
frames 2
expect active RaceControls false
wait 3
expect number SpeedTxt > 20
# Straight on, the quad reaches the first checkpoint (and then the wall of the first
# bend, where it may stand: the speed is read above, on the straight).
wait 7
key up W
expect text CheckpointTxt "1/7"
