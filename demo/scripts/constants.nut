// Constants shared by the demo's scripts.
const DEMO_NAME = "Tessavel demo";
// Window modes of system::window_mode.
const WINDOWED = 0;
const FULLSCREEN = 1;
const BORDERLESS = 2;
// The demo's own game protocol version, checked when a player joins.
const DEMO_PROTOCOL = 1;
