// Game controllers for a machine without any. While the object lives, DirectInput8Create in this process gives a
// DirectInput that knows three: one that refuses its axis range, and two that read what the test sets here.
#pragma once

#include <windows.h>

#include <set>

namespace korvane::test {

struct ScriptedJoysticks {
    struct Stick {
        int x = 0; // percent of the range that the reader has asked for
        int y = 0;
        int z = 0;
        std::set<int> pressed; // from 1
        bool unplugged = false;
        size_t polls = 0;
    };

    ScriptedJoysticks();
    ~ScriptedJoysticks();

    Stick first;  // "Desk stick", 12 buttons
    Stick second; // "Game pad", 100 buttons
    int references = 0;
};

} // namespace korvane::test
