# A One vs One race (level 3) lists two racers: the rows of the absent opponents are
# hidden, captions and all. A five-racer race (level 1) lists all five.
set LevelNumber int 3
set gameplaystart int 1
load Race
wait 1
expect text TotalOpponentstxt "2"
expect active playerpositionRow true
expect active emenyposition1 true
expect active emenyposition1Caption true
expect active emenyposition2 false
expect active emenyposition2Caption false
expect active emenyposition3 false
expect active emenyposition3Caption false
expect active emenyposition4 false
expect active emenyposition4Caption false
wait 10
expect active emenyposition2Row false
expect active emenyposition1Row true

set LevelNumber int 1
load Race
wait 1
expect text TotalOpponentstxt "5"
expect active emenyposition1 true
expect active emenyposition2 true
expect active emenyposition3 true
expect active emenyposition4Caption true
