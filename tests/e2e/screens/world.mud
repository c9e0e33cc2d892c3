# The other worlds, for the screenshot set: the Modern circuit backward by day
# (level 12, the Dust Devil), the Modern streets at dusk under the night sky with the
# lamps on (level 16, the Storm Rider) and the Green circuit backward by day (level
# 26, the Thunderclaw), each a few seconds into the race on the autopilot.
set gameplaystart int 1

set LevelNumber int 12
set player int 1
load Race
expect scene Race
expect active ModernEnvDay true
expect active ModernTrackBackwardMode true
autopilot on
wait 6
screenshot modern_backward.png

set LevelNumber int 16
set player int 3
load Race
expect scene Race
expect active ModernEnvDay true
expect active ModernTrackForwardMode true
autopilot on
wait 6
expect active ModernEnvDay/Dusk/DuskGlow1 true
screenshot modern_dusk.png

set LevelNumber int 26
set player int 4
load Race
expect scene Race
expect active GreenEnvDay true
expect active GreenTrackBackwardMode true
autopilot on
wait 6
screenshot green_backward.png
