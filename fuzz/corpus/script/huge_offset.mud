set el int 3
set Volume float 0.75
set PlayerName string "Mud \"Rat\"\\n"
load Race
autopilot on
wait until active RaceScr/FinishPanel true 240
expect text "RaceScr/PosTxt" "1st"
expect canControl PellayerQuad false
expect saved Level 4
expect saved PlayerName "Mud"
expect log "race finished"
place PlayerQuad at FinishLine 22222222222222222222222222222222222222222222222222222222222222222222222220 1.5 -3
place Rival1 at PlayerQuad
slider QualitySlider 2
type NameField "Ann\nBåe"   # a comment  quoted text
dump /tmp/scene.txt
screenshot "shots/race end.png"
autopilot off
