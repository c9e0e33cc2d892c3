key down Up
key up Up
key down F11
key down Nope
