// Everything the game loads, defined by name. The files under data/ are made
// by demo/make-assets.

// --- textures -------------------------------------------------------------------

// The night sky with its hills, as big as the canvas.
g_texture_defs["backdrop"] <- { file = "pictures/backdrop.jpg", mipmaps = false, clampuv = true };
// Every sprite of the game in one picture of 64 x 64 cells, numbered row by
// row from the top left (the sprites below).
g_texture_defs["sprites"] <- { file = "pictures/sprites.png", mipmaps = false, frame_size = [64, 64] };
// The hedgehogs: two 16 x 16 frames split by a magenta column that the frame
// scan cuts along and the mask colour makes transparent. Drawn twice their
// size, so nearest filtering keeps their pixels square.
g_texture_defs["sheet"] <- { file = "pictures/sheet.png", mipmaps = false, mask_color = true,
                             extract_frames = true, filtering = "nearest" };
g_texture_defs["button"] <- { file = "pictures/button.png", mipmaps = false, clampuv = true };
g_texture_defs["panel"] <- { file = "pictures/panel.png", mipmaps = false, clampuv = true };

// --- fonts ----------------------------------------------------------------------

// A font file fonts/x.fnt draws from the texture named fonts/x.png.
foreach (name in ["title", "hud", "small"]) {
    g_texture_defs["fonts/" + name + ".png"] <- { mipmaps = false };
    g_font_defs[name] <- { file = "fonts/" + name + ".fnt" };
}
// Widget labels draw with the font named "system".
g_font_defs["system"] <- { file = "fonts/small.fnt" };

// --- sprites --------------------------------------------------------------------

// One static sprite per cell, its pivot in the middle of the cell. The
// cells in the order demo/make-assets draws them: a name's index is its frame.
foreach (frame, name in ["player_idle", "player_bob", "player_blink", "player_hurt", "star_a", "star_b",
                         "bonus_a", "bonus_b", "meteor_a", "meteor_b", "sparkle", "dot", "shard", "heart_full",
                         "heart_empty", "keeper_body", "keeper_head", "keeper_arm", "lantern", "glow", "twinkle",
                         "ring"])
    g_sprite_defs[name] <- { texture = "sprites", frame = frame, pivot = "center" };

// Animations. An animated sprite takes its frames' pivots (all centred here).
// [name, d1, d2] frames last a random time between d1 and d2 seconds.
g_sprite_defs["player"] <- { frames = [["player_idle", 1.2, 2.6], ["player_blink", 0.14]], loop = true };
g_sprite_defs["player_moving"] <- { frames = [["player_idle", 0.12], ["player_bob", 0.12]], loop = true };
g_sprite_defs["star"] <- { frames = [["star_a", 0.4, 1.0], ["star_b", 0.18]], loop = true };
g_sprite_defs["bonus"] <- { frames = [["bonus_a", 0.25], ["bonus_b", 0.12]], loop = true };
g_sprite_defs["meteor"] <- { frames = [["meteor_a", 0.1], ["meteor_b", 0.1]], loop = true };
// The hedgehogs stand on the bottom middle of their frames.
g_sprite_defs["walker_0"] <- { texture = "sheet", frame = 0, pivot = "bottom" };
g_sprite_defs["walker_1"] <- { texture = "sheet", frame = 1, pivot = "bottom" };
g_sprite_defs["walker"] <- { frames = ["walker_0", "walker_1"], duration = 0.36, loop = true };
// The button face is cut in nine: its rounded corners keep their size
// however wide the widget is.
g_sprite_defs["button"] <- { texture = "button", border = [14, 14, 14, 14] };
g_sprite_defs["backdrop"] <- { texture = "backdrop" };
g_sprite_defs["panel"] <- { texture = "panel", pivot = "center" };

// --- particles ------------------------------------------------------------------

// A catch: a burst of gold sparkles and a ring that grows and fades.
g_emitter_defs["catch_sparkles"] <- {
    pulse_count = 1, pulse_particle_count = [14, 20],
    area = { type = "box", size = [10, 10] },
    particle = { sprite = "sparkle", direction = [0, 360], speed = [70, 190], gravity = 160,
                 duration = [0.45, 0.85], angle = [0, 360], rotation_speed = 240,
                 alpha_run = [1, 0], color_run = [[1, 0.95, 0.7], [1, 0.55, 0.15]], scale_run = [[0.7, 0.7], [0.2, 0.2]] }
};
g_emitter_defs["bonus_sparkles"] <- {
    pulse_count = 3, pulse_delay = 0.08, pulse_particle_count = [12, 16],
    area = { type = "box", size = [16, 16] },
    particle = { sprite = "sparkle", direction = [0, 360], speed = [90, 240], gravity = 120,
                 duration = [0.5, 1.0], angle = [0, 360], rotation_speed = 300,
                 alpha_run = [1, 0], color_run = [[0.9, 1, 1], [0.3, 0.7, 1]], scale_run = [[0.8, 0.8], [0.2, 0.2]] }
};
g_emitter_defs["catch_ring"] <- {
    pulse_count = 1, pulse_particle_count = 1,
    area = { type = "box", size = [0, 0] },
    particle = { sprite = "ring", gravity = 0, duration = 0.35,
                 alpha_run = [0.9, 0], color_run = [[1, 0.9, 0.5], [1, 0.7, 0.3]], scale_run = [[0.3, 0.3], [1.5, 1.5]] }
};
// A meteor hit: hot shards.
g_emitter_defs["hit_shards"] <- {
    pulse_count = 1, pulse_particle_count = [18, 24],
    area = { type = "box", size = [20, 20] },
    particle = { sprite = "shard", direction = [0, 360], speed = [120, 280], gravity = 300,
                 duration = [0.4, 0.8], angle = [0, 360], rotation_speed = 500,
                 alpha_run = [1, 0], color_run = [[1, 0.85, 0.4], [1, 0.25, 0.1]], scale_run = [[1, 1], [0.4, 0.4]] }
};
// The player leaves a faint mint trail: an endless emitter on an object
// bound to the player.
g_emitter_defs["trail"] <- {
    pulse_rate = 40, pulse_particle_count = 1,
    area = { type = "box", size = [18, 18] },
    particle = { sprite = "dot", direction = [0, 360], speed = [0, 12], gravity = -30,
                 duration = [0.35, 0.6], alpha_run = [0.7, 0], color_run = [[0.6, 1, 0.85], [0.3, 0.6, 1]],
                 scale_run = [[0.7, 0.7], [0.1, 0.1]] }
};
// The keeper's lantern lets a few sparks go now and then.
g_emitter_defs["lantern_sparks"] <- {
    pulse_count = 1, pulse_particle_count = [2, 4],
    area = { type = "box", size = [8, 4] },
    particle = { sprite = "dot", direction = [-40, 40], speed = [10, 30], gravity = -25,
                 duration = [0.8, 1.4], alpha_run = [0.9, 0], color_run = [[1, 0.9, 0.5], [1, 0.5, 0.2]],
                 scale_run = [[0.45, 0.45], [0.1, 0.1]] }
};

// --- sounds ---------------------------------------------------------------------

// Effects play in category 0, the music in MUSIC_CATEGORY (constants.nut):
// each category has its own volume.
g_sound_defs["catch"] <- { files = ["sounds/catch.wav"], pitch_variation = 12 };
g_sound_defs["bonus"] <- { files = ["sounds/bonus.wav"] };
g_sound_defs["hit"] <- { files = ["sounds/hit.wav"], pitch_variation = 8 };
g_sound_defs["click"] <- { files = ["sounds/click.wav"], mingap = 0.05 };
g_sound_defs["tick"] <- { files = ["sounds/tick.wav"] };
g_sound_defs["go"] <- { files = ["sounds/go.wav"] };
g_sound_defs["over"] <- { files = ["sounds/over.wav"] };
g_sound_defs["music"] <- { files = ["sounds/music.ogg"], streaming = true, category = MUSIC_CATEGORY };
