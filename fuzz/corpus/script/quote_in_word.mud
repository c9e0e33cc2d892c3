click Name"d
