#pragma once

// The artwork of a call egg (a tile of a call window), by the call's state.
enum CallEggStyle : int {
    CallEggStyleActive = 0,
    CallEggStyleInc = 1,
    CallEggStylePassive = 2,
};

// A tile's place in the window's stack: the first tile (under the title bar), one in between, the last one.
enum CallEggPosition : int {
    CallEggPositionTop = 0,
    CallEggPositionMiddle = 1,
    CallEggPositionBottom = 2,
};

// The width a call window takes when nothing asks for more.
inline constexpr int PreferredWidth = 360;
