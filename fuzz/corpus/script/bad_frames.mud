wait 1
frames -1
