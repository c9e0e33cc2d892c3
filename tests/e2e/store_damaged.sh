#!/usr/bin/env bash
# The real game started on damaged saved progress: a truncated file, random bytes, an
# empty file, a store from a newer version, and one of ours whose known keys hold the
# wrong types. Each time the game plays on (menu, level select, a few seconds of a
# race) with defaults and exits 0, the file as it was is kept aside byte for byte as
# progress.db.damaged-*, and the log has an error line saying what was done. Last, a
# healthy store with another database's write-ahead log beside it keeps its progress.
# Usage: store_damaged.sh path/to/mudline
set -u

MUDLINE=${1:?usage: store_damaged.sh path/to/mudline}
. "$(dirname "$0")/../support/sandbox.sh"

APP_ID=1297433676  # 0x4D55444C, "MUDL": the store's application id

# The menu with no coins, then the level select, a level and a few seconds of its
# race, all on default progress.
cat >"$WORK/play.mud" <<'MUD'
expect scene Menu
expect text CoinBar/CoinsTxt "0"
set onlyone int 2
load Menu
click OpenLevels
expect active LevelScr true
click Level1
expect saved LevelNumber 1
click loadScene
expect scene Race
autopilot on
wait 4
expect scene Race
MUD
# A store started afresh is a first start again: the tour opens the settings.
{ echo "expect active SettingScr true"; cat "$WORK/play.mud"; } >"$WORK/fresh.mud"

# A store the game itself wrote, with some progress in it.
make_store() {  # make_store DIR
    mkdir -p "$1"
    printf '%s\n' "set coins int 900" "set LevelNumber int 3" "set playername string \"Rider\"" \
        >"$WORK/fill.mud"
    "$MUDLINE" --headless --data-dir "$1" --script "$WORK/fill.mud" >/dev/null 2>&1 ||
        fail "could not make a store in $1"
    rm -f "$1/mudline.log"
}

# run_case NAME SCRIPT EXPECTED_LOG_TEXT: the data dir $WORK/NAME holds progress.db as
# the case wants it; plays the script and checks the outcome.
run_case() {
    local name=$1 script=$2 says=$3 dir="$WORK/$1"
    cp "$dir/progress.db" "$WORK/$name.original"
    "$MUDLINE" --headless --data-dir "$dir" --script "$WORK/$script.mud" \
        >"$WORK/$name.out" 2>"$WORK/$name.err"
    local status=$?
    if [ "$status" -ne 0 ]; then
        fail "$name: the game exited with status $status (wanted 0)"
        sed 's/^/    | /' "$WORK/$name.err" | head -20
    fi
    local kept=""
    for f in "$dir"/progress.db.damaged-*; do
        case "$f" in *-wal | *-shm | *-journal) continue ;; esac
        if cmp -s "$f" "$WORK/$name.original"; then kept=$f; fi
    done
    [ -n "$kept" ] || fail "$name: no progress.db.damaged-* identical to the file that was there ($(ls "$dir"))"
    grep ' ERROR ' "$dir/mudline.log" 2>/dev/null | grep -qF -- "$says" || {
        fail "$name: no error line in the log saying: $says"
        sed 's/^/    | /' "$dir/mudline.log" | head -20
    }
    # The game left a store of its own behind.
    [ "$(sqlite3 "$dir/progress.db" 'PRAGMA application_id')" = "$APP_ID" ] ||
        fail "$name: the new store is not marked as ours"
    [ "$(sqlite3 "$dir/progress.db" 'PRAGMA quick_check')" = ok ] ||
        fail "$name: the new store fails its check"
}

moved="could not be read"

# Truncated: a store with plenty in it, cut in half.
make_store "$WORK/truncated"
for i in $(seq 400); do echo "INSERT INTO saved VALUES('extra$i', '$(printf 'v%.0s' $(seq 60))');"; done |
    sqlite3 "$WORK/truncated/progress.db"
size=$(stat -c %s "$WORK/truncated/progress.db")
truncate -s $((size / 2)) "$WORK/truncated/progress.db"
run_case truncated fresh "$moved"

mkdir -p "$WORK/random"
head -c 16384 /dev/urandom >"$WORK/random/progress.db"
run_case random fresh "$moved"

mkdir -p "$WORK/empty"
: >"$WORK/empty/progress.db"
run_case empty fresh "could not be read (the file is empty)"

mkdir -p "$WORK/future"
sqlite3 "$WORK/future/progress.db" \
    "CREATE TABLE saved(key TEXT PRIMARY KEY NOT NULL, value);
     INSERT INTO saved VALUES('coins', 123456);
     PRAGMA application_id = $APP_ID; PRAGMA user_version = 99;"
run_case future fresh "written by a newer version of Mudline, schema version 99"

# Ours, but with known keys of the wrong types: the store opens, those keys read as
# defaults, and the game names each and keeps the file aside before writing over them.
make_store "$WORK/types"
sqlite3 "$WORK/types/progress.db" \
    "UPDATE saved SET value = 'lots' WHERE key = 'coins';
     UPDATE saved SET value = 3.5 WHERE key = 'LevelNumber';
     UPDATE saved SET value = x'00ff52696465720a' WHERE key = 'playername';"
run_case types play 'Saved value "coins" holds text, not a whole number'
log="$WORK/types/mudline.log"
grep -qF 'Saved value "LevelNumber" holds a number, not a whole number' "$log" ||
    fail "types: LevelNumber is not named in the log"
grep -qF 'Saved value "playername" holds binary data, not text' "$log" ||
    fail "types: playername is not named in the log"
n=$(grep -c 'Saved value "[A-Za-z0-9]*" holds' "$log")
[ "$n" = 3 ] || fail "types: $n lines naming wrong keys, wanted 3"
# The copy still holds the odd values the game has since written over.
copy=$(ls "$WORK/types"/progress.db.damaged-* 2>/dev/null | grep -v -- '-wal$' | head -1)
[ "$(sqlite3 "$copy" "SELECT value FROM saved WHERE key = 'coins'")" = lots ] ||
    fail "types: the copy lost coins"
[ "$(sqlite3 "$copy" "SELECT hex(value) FROM saved WHERE key = 'playername'")" = 00FF52696465720A ] ||
    fail "types: the copy lost the name"
[ "$(sqlite3 "$WORK/types/progress.db" "SELECT value FROM saved WHERE key = 'LevelNumber'")" = 1 ] ||
    fail "types: the race did not start from level 1"
# Started again with the odd values still there (the race did not write over the name):
# the one copy kept is named again and no second one piles up.
: >"$log"
printf '%s\n' "expect scene Menu" >"$WORK/again.mud"
"$MUDLINE" --headless --data-dir "$WORK/types" --script "$WORK/again.mud" >/dev/null 2>&1 ||
    fail "types-again: the game did not exit 0"
n=$(ls "$WORK/types" | grep -c -- '^progress.db.damaged-.*[0-9]$')
[ "$n" = 1 ] || fail "types-again: $n copies kept, wanted 1: $(ls "$WORK/types")"
grep -qF "kept earlier as $copy" "$log" || fail "types-again: the log does not name the copy"

# A healthy store with another database's write-ahead log copied beside it (the sqlite3
# shell writes one in WAL mode and keeps its log at exit): the log alone goes aside,
# the error names it, and the store keeps its progress.
make_store "$WORK/wal"
printf '%s\n' ".dbconfig no_ckpt_on_close on" "PRAGMA journal_mode=WAL;" \
    "CREATE TABLE notes(body TEXT);" "INSERT INTO notes VALUES('not ours');" |
    sqlite3 "$WORK/other.db" >/dev/null
cp "$WORK/other.db-wal" "$WORK/wal/progress.db-wal"
printf '%s\n' "expect saved coins 900" "expect saved playername \"Rider\"" >"$WORK/kept.mud"
"$MUDLINE" --headless --data-dir "$WORK/wal" --script "$WORK/kept.mud" >/dev/null 2>"$WORK/wal.err" ||
    fail "foreign wal: the store did not keep its progress: $(head -3 "$WORK/wal.err")"
kept=$(ls "$WORK/wal"/progress.db-wal.damaged-* 2>/dev/null | head -1)
[ -n "$kept" ] && cmp -s "$kept" "$WORK/other.db-wal" ||
    fail "foreign wal: the log was not kept aside as it was ($(ls "$WORK/wal"))"
ls "$WORK/wal" | grep -q '^progress.db.damaged-' && fail "foreign wal: the healthy store was set aside"
grep -qF "Write-ahead log $WORK/wal/progress.db-wal could not be applied" "$WORK/wal/mudline.log" ||
    fail "foreign wal: no error line naming the log"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "damaged stores: all checks passed"
