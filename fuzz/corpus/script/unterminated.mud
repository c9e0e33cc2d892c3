load Menu
type NameField "unterminated
