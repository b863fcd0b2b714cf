// Small COLLADA documents for the tests, written from pieces.
#pragma once
#include <string>
#include <vector>

namespace me::test {

// Each string holds the inner XML of one library. text() wraps only the non-empty ones, so an
// empty field leaves its library out entirely.
struct Dae {
    std::string up_axis;  // "" = no <asset>
    std::string geometries;
    std::string materials;
    std::string scenes;
    std::string animations;
    // The default points at "#scene", which is visual_scene's default id. Setting it to "" writes
    // no <scene> element at all.
    std::string scene = "<scene><instance_visual_scene url=\"#scene\"/></scene>";

    std::string text() const {
        // Sections are written in a fixed order: asset, materials, geometries, animations, visual
        // scenes, then the scene instance.
        std::string s = "<?xml version=\"1.0\"?>\n<COLLADA version=\"1.4.1\">\n";
        if (!up_axis.empty()) s += "<asset><up_axis>" + up_axis + "</up_axis></asset>\n";
        if (!materials.empty()) s += "<library_materials>" + materials + "</library_materials>\n";
        if (!geometries.empty()) s += "<library_geometries>" + geometries + "</library_geometries>\n";
        if (!animations.empty()) s += "<library_animations>" + animations + "</library_animations>\n";
        if (!scenes.empty()) s += "<library_visual_scenes>" + scenes + "</library_visual_scenes>\n";
        s += scene + "\n</COLLADA>\n";
        return s;
    }
};

// Joins values with single spaces, and an empty vector gives "". "%.9g" keeps nine significant
// digits, enough to round-trip a float.
inline std::string join(const std::vector<double>& values) {
    std::string s;
    for (double v : values) {
        if (!s.empty()) s += ' ';
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.9g", v);
        s += buf;
    }
    return s;
}

// The accessor count is the number of values divided by stride, with any remainder dropped. For
// example, 9 values at stride 3 give count 3. A stride of 0 writes count 0 rather than dividing by
// zero.
inline std::string float_source(const std::string& id, const std::vector<double>& values, int stride) {
    return "<source id=\"" + id + "\"><float_array id=\"" + id + "-array\" count=\"" +
           std::to_string(values.size()) + "\">" + join(values) +
           "</float_array><technique_common><accessor source=\"#" + id + "-array\" count=\"" +
           std::to_string(stride ? values.size() / stride : 0) + "\" stride=\"" + std::to_string(stride) +
           "\"/></technique_common></source>";
}

// The accessor has stride 1, so its count equals the number of names.
inline std::string name_source(const std::string& id, const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : " ") + n;
    return "<source id=\"" + id + "\"><Name_array id=\"" + id + "-array\" count=\"" + std::to_string(names.size()) +
           "\">" + text + "</Name_array><technique_common><accessor source=\"#" + id + "-array\" count=\"" +
           std::to_string(names.size()) + "\" stride=\"1\"/></technique_common></source>";
}

inline std::string vertices(const std::string& id, const std::string& positions) {
    return "<vertices id=\"" + id + "\"><input semantic=\"POSITION\" source=\"#" + positions + "\"/></vertices>";
}

// The set attribute is written only when set >= 0, and the default -1 leaves it out. The offset
// picks which index of each corner's tuple in <p> the input reads.
inline std::string input(const std::string& semantic, const std::string& source, int offset, int set = -1) {
    std::string s = "<input semantic=\"" + semantic + "\" source=\"#" + source + "\" offset=\"" +
                    std::to_string(offset) + "\"";
    if (set >= 0) s += " set=\"" + std::to_string(set) + "\"";
    return s + "/>";
}

// The material attribute is written only when non-empty. The inputs come before <p>, as the
// element expects.
inline std::string triangles(int count, const std::string& inputs, const std::string& p,
                             const std::string& material = "") {
    std::string s = "<triangles count=\"" + std::to_string(count) + "\"";
    if (!material.empty()) s += " material=\"" + material + "\"";
    return s + ">" + inputs + "<p>" + p + "</p></triangles>";
}

inline std::string geometry(const std::string& id, const std::string& mesh_body) {
    return "<geometry id=\"" + id + "\"><mesh>" + mesh_body + "</mesh></geometry>";
}

// One triangle: positions (0,0,0) (1,0,0) (0,1,0) in the document's axes,
// normal +z, texture coordinates (0,0) (1,0) (0,1).
inline std::string triangle_geometry(const std::string& id = "tri") {
    // Offsets 0, 1 and 2 give three indices per corner, so "0 0 0 1 0 1 2 0 2" pairs position k
    // and uv k with normal 0 at corner k.
    return geometry(id, float_source(id + "-pos", {0, 0, 0, 1, 0, 0, 0, 1, 0}, 3) +
                            float_source(id + "-nrm", {0, 0, 1}, 3) +
                            float_source(id + "-uv", {0, 0, 1, 0, 0, 1}, 2) + vertices(id + "-vtx", id + "-pos") +
                            triangles(1,
                                      input("VERTEX", id + "-vtx", 0) + input("NORMAL", id + "-nrm", 1) +
                                          input("TEXCOORD", id + "-uv", 2),
                                      "0 0 0 1 0 1 2 0 2"));
}

inline std::string node(const std::string& id, const std::string& name, const std::string& body) {
    std::string s = "<node id=\"" + id + "\"";
    // An empty name leaves out the name attribute, as the node-name tests need.
    if (!name.empty()) s += " name=\"" + name + "\"";
    return s + ">" + body + "</node>";
}

inline std::string instance_geometry(const std::string& url, const std::string& bindings = "") {
    std::string s = "<instance_geometry url=\"#" + url + "\">";
    // Bindings are wrapped in bind_material and technique_common only when given, so an empty
    // string leaves the instance unbound.
    if (!bindings.empty()) s += "<bind_material><technique_common>" + bindings + "</technique_common></bind_material>";
    return s + "</instance_geometry>";
}

inline std::string visual_scene(const std::string& nodes, const std::string& id = "scene") {
    return "<visual_scene id=\"" + id + "\">" + nodes + "</visual_scene>";
}

// A linear channel on `target` with the given key times and values.
inline std::string animation(const std::string& id, const std::string& target, const std::vector<double>& times,
                             const std::vector<double>& values, const std::string& interpolation = "LINEAR") {
    // One interpolation name per key keeps the Name_array count equal to the number of times.
    // Outputs use stride 1, so one value per key.
    std::vector<std::string> kinds(times.size(), interpolation);
    return "<animation id=\"" + id + "\">" + float_source(id + "-in", times, 1) + float_source(id + "-out", values, 1) +
           name_source(id + "-interp", kinds) + "<sampler id=\"" + id + "-sampler\">" +
           "<input semantic=\"INPUT\" source=\"#" + id + "-in\"/><input semantic=\"OUTPUT\" source=\"#" + id +
           "-out\"/><input semantic=\"INTERPOLATION\" source=\"#" + id + "-interp\"/></sampler><channel source=\"#" +
           id + "-sampler\" target=\"" + target + "\"/></animation>";
}

}  // namespace me::test
