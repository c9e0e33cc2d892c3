type NameField "a"b
