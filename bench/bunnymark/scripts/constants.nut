// Constants of the bunnymark: the window and the bunny.
const WIDTH = 800.0;
const HEIGHT = 600.0;
const BUNNY_W = 26.0;
const BUNNY_H = 37.0;
