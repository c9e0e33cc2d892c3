#pragma once
// The automation script: one command per line, read whole before anything runs so a
// mistake on line 40 is reported before line 1 plays. This file is the language only
// (text in, commands or the first error out); script_player.h runs the commands.
//
//   wait SECONDS              frames N                  load SCENE
//   wait until active OBJECT true|false SECONDS     wait until scene SCENE SECONDS
//   key down|up KEY           click OBJECT              slider OBJECT VALUE
//   type OBJECT "TEXT"        autopilot on|off          set KEY int|float|string VALUE
//   expect text OBJECT "TEXT"         expect active OBJECT true|false
//   expect canControl OBJECT true|false     expect number OBJECT <|=|> VALUE
//   tap X Y                   (a press and release of the mouse at X, Y in the UI's
//                             1280x720 reference units, origin top left)
//   expect saved KEY VALUE    expect scene SCENE        expect log "TEXT"
//   dump FILE                 screenshot FILE           stats             quit
//   place OBJECT at OTHER [DX DY DZ]   (OBJECT moved to OTHER's position plus the offset)
//
// Every number has a stated range, past which the line is an error: waits and time
// limits 0..86400 seconds of game time, frames 0..5184000, slider values within
// +-1000000, tap X Y within +-10000, place offsets within +-100000 metres, set int a
// 32-bit integer, set float a float's range, compared values any finite number (the
// table in script.cpp).
//
// `#` outside quotes starts a comment; blank lines are ignored. Quoted texts know the
// escapes \n, \" and \\. OBJECT is a name or a path of names ("LevelScr/CoinsTxt"),
// bare or quoted. `stats` prints one line of the process's memory, open files, threads
// and frame count on stdout (see statsLine in script_player.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input.h"
#include "engine/store.h"

namespace app {

enum class CommandKind {
    Wait,
    WaitUntilActive,
    WaitUntilScene,
    Frames,
    Load,
    KeyDown,
    KeyUp,
    Click,
    Tap,
    Slider,
    Type,
    Autopilot,
    Set,
    ExpectText,
    ExpectActive,
    ExpectCanControl,
    ExpectNumber,
    ExpectSaved,
    ExpectScene,
    ExpectLog,
    Dump,
    Screenshot,
    Quit,
    Place,
    Stats,
};

// An expected saved value as written: a quoted text, or a number.
struct Literal {
    bool quoted = false;
    std::string text;     // the text, unescaped, or the number as written
    double number = 0.0;  // the number's value (unquoted only)
};

struct Command {
    CommandKind kind = CommandKind::Quit;
    int line = 0;                     // 1-based line in the script
    std::string name;                 // object path, scene, saved key or file path
    std::string text;                 // type, expect text, expect log: the unescaped text;
                                      // expect number: the comparison, "<", "=" or ">"
    double number = 0.0;              // wait: seconds (>= 0), the limit for wait until; slider: the
                                      // value; expect number: the value compared with
    int64_t count = 0;                // frames: how many (>= 0)
    bool flag = false;                // key down, autopilot on, expected active / canControl
    eng::Key key = eng::Key::Escape;  // key down / up
    eng::SavedStore::Value value;     // set: the typed value
    Literal expected;                 // expect saved
    std::string target;               // place: the object whose position is taken
    std::array<float, 3> offset{};    // place: added to the target's position; tap: x, y
};

struct ScriptError {
    int line = 0;  // 1-based
    std::string message;
};

struct ParsedScript {
    std::vector<Command> commands;
    std::optional<ScriptError> error;  // the first error; no commands when set
};

ParsedScript parseScript(std::string_view source);

// `s` as the script would write it: in double quotes, with \n, \" and \\ escaped
// (other control characters shown as \xNN), so messages can be pasted back.
std::string quoteText(std::string_view s);

}  // namespace app
