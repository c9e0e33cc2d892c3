# The full tour for the screenshot set (screens.sh with MUD_SCREENS_ALL=1): every
# environment, both skies, all four circuit directions and each garage quad with the
# four rivals, on the grid (a second before the lights, the rider's quad straight
# ahead of the camera and the rivals round it) and on the autopilot in the race.
set gameplaystart int 1

# Modern forward by day, the Mud Runner.
set LevelNumber int 1
set player int 0
load Race
expect scene Race
expect active ModernTrackForwardMode true
wait 1
screenshot tour_modern_grid.png
autopilot on
wait 9
screenshot tour_modern_race.png

# Modern backward under the night sky, an evening in the docks: the Thunderclaw.
set LevelNumber int 23
set player int 4
load Race
expect scene Race
expect active ModernEnvDay true
expect active ModernTrackBackwardMode true
wait 1
screenshot tour_dusk_grid.png
autopilot on
wait 9
screenshot tour_dusk_race.png

# The night city, Modern forward, the Rock Hopper.
set LevelNumber int 4
set player int 2
load Race
expect scene Race
expect active ModernEnvNight true
wait 1
screenshot tour_night_grid.png

# Green forward by day, the Storm Rider.
set LevelNumber int 6
set player int 3
load Race
expect scene Race
expect active GreenTrackForwardMode true
wait 1
screenshot tour_green_grid.png
autopilot on
wait 9
screenshot tour_green_race.png

# Green backward under the night sky, the Rock Hopper.
set LevelNumber int 10
set player int 2
load Race
expect scene Race
expect active GreenTrackBackwardMode true
wait 1
screenshot tour_green_dusk_grid.png
autopilot on
wait 9
screenshot tour_green_dusk_race.png

# Green forward under the night sky, a one against one: the Dust Devil.
set LevelNumber int 37
set player int 1
load Race
expect scene Race
expect active GreenTrackForwardMode true
autopilot on
wait 12
screenshot tour_green_dusk_forward.png
