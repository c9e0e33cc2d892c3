expect text Obj "bad \q escape"
