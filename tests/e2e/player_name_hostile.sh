#!/usr/bin/env bash
# Hostile player names typed into the real game's settings screen: quotes, a newline,
# SQL, a mix of scripts and emoji, 10,000 characters, a path and a shell command. Each
# reaches the store file byte for byte (or cut at the field's 20 characters, never
# inside a character), the table and every other key survive, the log shows it escaped
# on one line, and the next start shows it back. No name ever becomes a file.
# Usage: player_name_hostile.sh path/to/mudline
set -u

MUDLINE=${1:?usage: player_name_hostile.sh path/to/mudline}
. "$(dirname "$0")/../support/sandbox.sh"

# A text as a quoted script argument: backslash, double quote and newline escaped.
quoted() {
    local s=${1//\\/\\\\}
    s=${s//\"/\\\"}
    s=${s//$'\n'/\\n}
    printf '"%s"' "$s"
}

# The log's way of showing a value: control characters and the backslash escaped.
# The file log escapes the line once more, so the name's own escapes arrive doubled.
logged() {
    local s=${1//\\/\\\\}
    s=${s//$'\n'/\\n}
    s=${s//$'\t'/\\t}
    s=${s//\\/\\\\}
    printf '%s' "$s"
}

hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n' | tr a-f A-F; }

DATA="$WORK/data"
DB="$DATA/progress.db"
LOG="$DATA/mudline.log"

# play NAME LINES...: runs the game headless on $DATA with a script; status 0 expected.
play() {
    local name=$1
    shift
    printf '%s\n' "$@" >"$WORK/$name.mud"
    "$MUDLINE" --headless --data-dir "$DATA" --script "$WORK/$name.mud" \
        >"$WORK/$name.out" 2>"$WORK/$name.err"
    local status=$?
    if [ "$status" -ne 0 ]; then
        fail "$name: the game exited with status $status (wanted 0)"
        sed 's/^/    | /' "$WORK/$name.err" | head -20
        return 1
    fi
}

stored_hex() { sqlite3 "$DB" "SELECT hex(value) FROM saved WHERE key = 'playername'"; }

# Other progress that must come through every name untouched.
play setup "set onlyone int 2" "set coins int 4321" "set LevelNumber int 17" \
    "set playertime float 83.5" || exit 1

check_store() {  # check_store CASE: the table and the other keys are as set up
    local tables keys
    tables=$(sqlite3 "$DB" "SELECT count(*) FROM sqlite_schema WHERE type='table' AND name='saved'")
    [ "$tables" = 1 ] || fail "$1: the saved table is gone"
    keys=$(sqlite3 "$DB" "SELECT key || '=' || value FROM saved WHERE key IN
        ('coins','LevelNumber','playertime','onlyone') ORDER BY key")
    [ "$keys" = $'LevelNumber=17\ncoins=4321\nonlyone=2\nplayertime=83.5' ] ||
        fail "$1: other keys changed: $(echo $keys)"
    [ "$(sqlite3 "$DB" "PRAGMA quick_check")" = ok ] || fail "$1: the store fails its check"
    ls "$DATA" | grep -q damaged && fail "$1: a store was set aside: $(ls "$DATA")"
}

ten_thousand_e=$(printf 'é%.0s' $(seq 10000))
twenty_e=$(printf 'é%.0s' $(seq 20))
nineteen_a=$(printf 'a%.0s' $(seq 19))

# typed | kept
names=(
    "O'Brien \"Mud\" Rider" "O'Brien \"Mud\" Rider"
    $'Line\nTwo\tTab' $'Line\nTwo\tTab'
    "';DROP TABLE saved--" "';DROP TABLE saved--"
    "'; DROP TABLE saved; --" "'; DROP TABLE saved;"
    "Zoë Ñandú 東京 🏍️ мотo" "Zoë Ñandú 東京 🏍️ мотo"
    "$ten_thousand_e" "$twenty_e"
    "${nineteen_a}🏍b" "${nineteen_a}🏍"
    "../../home/evil.db" "../../home/evil.db"
    '/tmp/$(touch evil)' '/tmp/$(touch evil)'
)

for ((i = 0; i < ${#names[@]}; i += 2)); do
    typed=${names[i]}
    kept=${names[i + 1]}
    case="name$((i / 2 + 1))"
    : >"$LOG"
    play "$case" "click OpenSettings" "type playerNametxt $(quoted "$typed")" \
        "click PlayerName" "expect saved playername $(quoted "$kept")" \
        "expect text playerNameSet $(quoted "$kept")" || continue
    [ "$(stored_hex)" = "$(hex "$kept")" ] ||
        fail "$case: the store file holds $(stored_hex), wanted $(hex "$kept")"
    check_store "$case"
    lines=$(grep -c 'Player String :  ' "$LOG")
    [ "$lines" = 1 ] || fail "$case: $lines log lines for the name, wanted 1"
    grep -qF -- "Player String :  $(logged "$kept")" "$LOG" ||
        fail "$case: the log does not show the name escaped: $(grep 'Player String' "$LOG")"
    # The next start shows it back.
    play "$case-again" "click OpenSettings" "expect text playerNameSet $(quoted "$kept")"
done

# Straight into the store (as an older version or an edit could leave it): the whole
# SQL text arrives as a value, and the settings show its first 20 characters.
sql="'; DROP TABLE saved; --"
play sql-set "set playername string $(quoted "$sql")" "expect saved playername $(quoted "$sql")"
[ "$(stored_hex)" = "$(hex "$sql")" ] || fail "sql-set: the store file holds $(stored_hex)"
check_store sql-set
: >"$LOG"
play sql-shown "click OpenSettings" "expect text playerNameSet $(quoted "'; DROP TABLE saved;")"
grep -qF "The saved player name is 23 characters long; using its first 20." "$LOG" ||
    fail "sql-shown: no log line about the cut name"

# Over the store's 4,096 bytes: refused with an error line; the name before stays.
: >"$LOG"
long=$(printf 'x%.0s' $(seq 10000))
play too-long "set playername string $(quoted "$long")" "expect saved playername $(quoted "$sql")"
grep -q " ERROR Refused to save playername: the text is 10000 bytes long" "$LOG" ||
    fail "too-long: no error line for the refused name"
[ "$(stored_hex)" = "$(hex "$sql")" ] || fail "too-long: the stored name changed"
check_store too-long

# A name is never a path or a command: nothing but the game's own files appeared.
extra=$(ls -A "$DATA" | grep -vxE 'progress\.db(-wal|-shm)?|mudline\.log(\.1)?|mudline\.lock')
[ -z "$extra" ] && extra=$(find "$WORK" "$PWD" -maxdepth 3 -name 'evil*' 2>/dev/null)
[ -z "$extra" ] || fail "files the names made: $(echo $extra)"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "player names: all checks passed"
