// Two players on two nodes. With network::mode 1 the game hosts on
// network::port, with 2 it joins network::host there (demo/net-host and
// demo/net-join hold the two set-ups, with their own node ids and save
// folders). Each side sends where its player is and its score ten times a
// second; the other side shows that player as a pink sprout with its node
// id, and the top bar says which node this window is and who is there.

const NET_HOSTING = 1;
const NET_JOINING = 2;

class NetLink {
    game = null;
    mode = 0;
    node = 0;
    port = 0;
    peer = null;
    peer_score = 0;
    last_sent_ms = 0;
    failed = false;
    ghost = null;
    ghost_label = null;

    constructor(game_object) {
        game = game_object;
        mode = ::System.get_cvar_integer("network::mode");
        node = ::System.get_cvar_integer("network::node_id");
        port = ::System.get_cvar_integer("network::port");
        if (mode != NET_HOSTING && mode != NET_JOINING) {
            mode = 0;
            return;
        }
        ::Network.init_default_handler();
        if (mode == NET_HOSTING) {
            print("hosting on port " + port + ": " + (::Network.listen(port) ? "listening" : "failed"));
        } else {
            local host = ::System.get_cvar("network::host");
            local ok = ::Network.connect(host, port, DEMO_PROTOCOL);
            print("joining " + host + ":" + port + ": " + (ok ? "connecting" : "failed"));
            failed = !ok;
        }
    }

    function active() { return mode != 0; }

    // The line of the top bar that says which node this is.
    function describe() {
        local me = "You are node " + node + (mode == NET_HOSTING ? ", the host" : ", joined");
        if (peer != null) return me + " · node " + peer + ": " + peer_score + (peer_score == 1 ? " point" : " points");
        if (mode == NET_HOSTING) return me + " · waiting on port " + port;
        return me + (failed ? " · no host found" : " · connecting");
    }

    // The other player, drawn in the game's world.
    function show_ghost(scene) {
        ghost = ::SceneObject();
        ghost.set_sprite("player");
        ghost.play_random();
        ghost.set_color(1.0, 0.55, 0.8, 1.0);
        ghost.set_layer(3);
        ghost.set_enabled(false);
        ghost.set_scene(scene);
        ghost_label = make_text(scene, "small", -60, -58, 120, "c", 3);
        ghost_label.set_parent(ghost);
        ghost_label.set_color(1.0, 0.7, 0.85, 1.0);
        ghost_label.set_enabled(false);
    }

    function update(player) {
        if (peer == null) return;
        local now = ::System.get_system_milliseconds();
        if (now - last_sent_ms < 100) return;
        last_sent_ms = now;
        if (!::Network.create_oneshot_message(peer, ::Network.type_from_string("PLYR"))) return;
        local p = player.get_position();
        ::Network.write_uint16(peer, clamp(p[0], 0, CANVAS_W).tointeger());
        ::Network.write_uint16(peer, clamp(p[1], 0, CANVAS_H).tointeger());
        ::Network.write_int32(peer, game.score);
        ::Network.write_uint8(peer, game.state == "play" || game.state == "ready" ? 1 : 0);
        ::Network.send_message(peer);
    }

    function handle_connect(other) {
        if (peer != null) return 4;  // two players at most
        if (::Network.get_connection_version(other) != DEMO_PROTOCOL) return 5;
        peer = other;
        ghost_label.set_text("node " + other);
        print("player " + other + " is here");
        return 0;
    }

    function handle_connect_failure() {
        failed = true;
        print("could not join the host");
    }

    function handle_disconnect(other) {
        if (other != peer) return;
        peer = null;
        ghost.set_enabled(false);
        ghost_label.set_enabled(false);
        print("player " + other + " left");
    }

    // A message holds what the other node sent, whatever game it runs: the
    // sender, the type, the size and the values are checked before any of
    // it is shown, and what does not fit is ignored with a warning.
    function handle_message(other) {
        if (other != peer || ::Network.get_read_type(other) != ::Network.type_from_string("PLYR") ||
            ::Network.get_read_remaining(other) != 9)
            return ignore(other);
        local x = ::Network.read_uint16(other), y = ::Network.read_uint16(other);
        local score = ::Network.read_int32(other), state = ::Network.read_uint8(other);
        if (x > CANVAS_W || y > CANVAS_H || score < 0 || state > 1) return ignore(other);
        peer_score = score;
        local playing = state == 1;
        ghost.set_enabled(playing);
        ghost_label.set_enabled(playing);
        // The positions come ten times a second: a move tween covers the
        // time until the next one.
        local p = ghost.get_position();
        local d = sqrt((x - p[0]) * (x - p[0]) + (y - p[1]) * (y - p[1]));
        if (!playing || d > 300) ghost.set_position(x, y);
        else ghost.move_to([x, y], d * 10 + 1);
    }

    function ignore(other) { ::System.warning("ignored a message from node " + other); }
}
