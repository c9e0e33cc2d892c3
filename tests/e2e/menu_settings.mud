# The settings screen played from the keyboard's point of view of a player: each
# toggle's label after each press, the control schemes, the quality slider, the name
# field (empty, and cut at 20 characters) and Escape going back.
set onlyone int 2
load Menu
expect active MenuScr true
click OpenSettings
expect active SettingScr true
expect active MenuScr false
expect active CoinBar false

# Music starts off on a fresh install; sound starts on.
expect active MusicOFF true
expect active MusicON false
click MusicBtn
expect active MusicON true
expect active MusicOFF false
expect active backgrndMusic true
expect saved Music 1
click MusicBtn
expect active MusicOFF true
expect active backgrndMusic false
expect saved Music 0
expect active SoundON true
click SoundBtn
expect active SoundOFF true
expect active SoundON false
expect saved Sound 1
click SoundBtn
expect active SoundON true
expect saved Sound 0

# Control schemes: one highlight at a time.
expect active ContBtnON0 true
click ControlerNumber2
expect saved controlN 2
expect active ContBtnON2 true
expect active ContBtnON0 false
expect active ContBtnON1 false
expect active ContBtnON3 false

# Quality: the label starts on the level in force. The slider takes whole numbers, so
# a drag to 2.7 lands on 3; the buttons beside it step one level.
expect text QualityTxt "Medium"
slider QualitySlider 2.7
expect saved Quality 3
expect text QualityTxt "High"
click QualityDown
expect saved Quality 2
expect text QualityTxt "Medium"
click QualityUp
click QualityUp
expect saved Quality 4
expect text QualityTxt "Ultra"

# The name: empty saves empty; a long one is cut at 20 characters.
type playerNametxt ""
click PlayerName
expect saved playername ""
expect text playerNameSet ""
expect log "Player String :  "
type playerNametxt "Abcdefghijklmnopqrstuvwxyz"
click PlayerName
expect saved playername "Abcdefghijklmnopqrst"
expect text playerNameSet "Abcdefghijklmnopqrst"
expect log "Player String :  Abcdefghijklmnopqrst"

# Escape on the settings goes back; on the main menu it asks to quit, and the
# confirmation's STAY closes it.
key down Escape
frames 1
key up Escape
frames 1
expect active SettingScr false
expect active MenuScr true
expect active QuitScr false
key down Escape
frames 1
expect active QuitScr true
key up Escape
frames 1
expect active QuitScr true
click CloseQuit
expect active QuitScr false

# The saved settings come back on the next start.
load Menu
click OpenSettings
expect active MusicOFF true
expect active ContBtnON2 true
expect text playerNameSet "Abcdefghijklmnopqrst"
