# RESTART on the pause panel races the level again at once and in view: no
# advertisement over the new race, the clock from 00:00, the player's quad whole, and
# the start lights counting down to the rivals' release and going green with "GO!".
set LevelNumber int 1
set gameplaystart int 1
set player int 0
load Race
expect scene Race
wait 6
click PauseBtn
expect active PauseSetting true
click RestartTwoBtn
wait 0.1
expect scene Race
expect active PauseSetting false
expect active AdScreen false
expect text timer "00:00"
expect text Healthtxt "100"
wait 0.3
expect active CounterPanel true
expect text CounterPanel "GET READY"
expect canControl OppQuad1 false

# Still nothing over the race when the rivals go.
wait 3.7
expect active AdScreen false
expect text CounterPanel "GO!"
expect canControl OppQuad1 true
expect text Healthtxt "100"
# (The clock is not read here: in a window under load the new scene's first
# frames can be long, and the clock counts them while the script's wait starts after.)

# The counter and its lights go a second or so after green.
wait 2
expect active CounterPanel false
expect active Quad1 false
expect active Quad5 false
expect active AdScreen false
