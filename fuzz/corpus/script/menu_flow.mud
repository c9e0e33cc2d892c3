# The menu to the level select and back.
set onlyone int 2
load Menu
expect active MenuScr true
click OpenSettings
expect active "SettingScr" true
key down Escape
frames 2
key up Escape
wait 0.5
expect scene Menu
quit
