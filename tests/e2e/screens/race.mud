# A five-racer day race (level 2) in a window, for the screenshot set: the start
# lights counting down, the race under way with the HUD, and a nitro boost.
# Screenshots are written into the working directory.
set LevelNumber int 2
set gameplaystart int 1
set player int 0
load Race
expect scene Race
# The start lights half way through their count: three of the five are red.
wait 2.5
expect active CounterPanel true
expect text CounterPanel "GET READY"
screenshot counter.png

# The autopilot races the field; twenty seconds in the pack has spread out.
autopilot on
wait 17.5
expect active WinTxt false
expect active FailTxt false
screenshot race.png

# Nitro from the half-full reserve: the F key held for 30 frames drains 7.5 units
# whatever the frame rate, and the boost is on when the picture is taken.
key down F
frames 30
screenshot nitro.png
key up F
frames 2
