// Constants shared by the demo's scripts (run before main.nut, so every
// script compiled after it sees them).
const DEMO_NAME = "Star Catcher";
// Window modes of system::window_mode.
const WINDOWED = 0;
const FULLSCREEN = 1;
const BORDERLESS = 2;
// The demo's own game protocol version, checked when a player joins.
const DEMO_PROTOCOL = 2;

// The canvas the game draws on (letterboxed into the window): a bar for the
// score at the top, the sky to play in, and the ground at the bottom.
const CANVAS_W = 960;
const CANVAS_H = 600;
const HUD_H = 44;
const GROUND_Y = 520;
// Where the player may go.
const PLAY_TOP = 70;
const PLAY_BOTTOM = 496;
const PLAY_LEFT = 26;
const PLAY_RIGHT = 934;

// Collision bits: the player catches with bit 1 and is hurt through bit 2
// (cleared for a moment after each hit).
const CATCHES = 1;
const HURTS = 2;

// Sound categories: effects in 0, music in 1.
const MUSIC_CATEGORY = 1;

// Text colours of System.set_text_color, picked inside texts with ^1 .. ^4.
const TEXT_GOLD = 1;
const TEXT_ICE = 2;
const TEXT_EMBER = 3;
const TEXT_MINT = 4;
