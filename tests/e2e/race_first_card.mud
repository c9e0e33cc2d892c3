# The very first race: the instruction card instead of the start counter. It holds
# nothing: the player drives off with the keyboard while it shows, and it goes at once.
set LevelNumber int 1
set gameplaystart int 0
set player int 0
load Race
expect scene Race
wait 0.5
expect active InstructionPanel true
expect active TransparentPanel true
expect active CounterPanel false
expect saved gameplaystart 1
# Standing still the card stays, past the rivals' release.
wait 4
expect active InstructionPanel true
expect canControl OppQuad1 true
key down Up
frames 2
expect active InstructionPanel false
expect active TransparentPanel false
wait 2
key up Up

# The next race shows the start counter, and no card.
load Race
wait 0.5
expect active InstructionPanel false
expect active CounterPanel true
