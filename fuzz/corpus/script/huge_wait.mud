wait 1e309
