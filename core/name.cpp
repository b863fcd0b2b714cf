/*
 * Maps name strings to small integer ids shared with the script VM. Each InternedNameRecord links
 * itself into a global list when it is constructed. Once the registry exists, publish walks that
 * list: it stores each fixed name at its reserved id and gives every other record a runtime id. A
 * script table maps a string to its id and the `names` array maps an id back to its script string,
 * and each new name is added to both so they stay in step. Before publication or without a VM,
 * lookups give -1, an empty string or an empty object.
 */
#include "core/name.h"

#include "core/log.h"

namespace me {

// Name's methods check this for null and fall back to "" or an empty ScriptObject.
NameRegistry* g_names = nullptr;

// A function-local static, so records built during static initialisation in any file see a head
// pointer that is already initialised.
InternedNameRecord*& interned_name_record_list() {
    static InternedNameRecord* head = nullptr;
    return head;
}

// Each record prepends itself, so the list runs in reverse construction order.
InternedNameRecord::InternedNameRecord(const char* text_, int32_t fixed_id_) : text(text_), fixed_id(fixed_id_) {
    next = interned_name_record_list();
    interned_name_record_list() = this;
}

namespace {

// The fixed names, linked in id order (so the list meets them from the last).
InternedNameRecord k_fixed_names[] = {
    {"color", NAME_COLOR},
    {"normal", NAME_NORMAL},
    {"custom1", NAME_CUSTOM1},
    {"custom2", NAME_CUSTOM2},
    {"custom3", NAME_CUSTOM3},
    {"custom4", NAME_CUSTOM4},
    {"cube_map", NAME_CUBE_MAP},
    {"cube_map2", NAME_CUBE_MAP2},
    {"diffuse_texture", NAME_DIFFUSE_TEXTURE},
    {"normal_texture", NAME_NORMAL_TEXTURE},
    {"specular_texture", NAME_SPECULAR_TEXTURE},
    {"fog_params", NAME_FOG_PARAMS},
    {"fog_color", NAME_FOG_COLOR},
    {"gloss", NAME_GLOSS},
    {"light_in_eye", NAME_LIGHT_IN_EYE},
    {"light_color", NAME_LIGHT_COLOR},
    {"light_radius", NAME_LIGHT_RADIUS},
    {"view_to_light", NAME_VIEW_TO_LIGHT},
    {"normal_buffer", NAME_NORMAL_BUFFER},
    {"distance_buffer", NAME_DISTANCE_BUFFER},
    {"projection_texture", NAME_PROJECTION_TEXTURE},
    {"falloff_texture", NAME_FALLOFF_TEXTURE},
    {"light_buffer", NAME_LIGHT_BUFFER},
    {"ssao_buffer", NAME_SSAO_BUFFER},
    {"color_buffer", NAME_COLOR_BUFFER},
    {"glow_buffer", NAME_GLOW_BUFFER},
    {"ssao_noise_texture", NAME_SSAO_NOISE_TEXTURE},
    {"distortion_texture", NAME_DISTORTION_TEXTURE},
    {"glow_shrink_source", NAME_GLOW_SHRINK_SOURCE},
    {"glow_hblur_source", NAME_GLOW_HBLUR_SOURCE},
    {"glow_vblur_source", NAME_GLOW_VBLUR_SOURCE},
    {"ambient_cube_map", NAME_AMBIENT_CUBE_MAP},
    {"ambient_specular_cube_map", NAME_AMBIENT_SPECULAR_CUBE_MAP},
    {"wireframe_color", NAME_WIREFRAME_COLOR},
    {"dummy_solid_color", NAME_DUMMY_SOLID_COLOR},
    {"dummy_xray_wireframe_color", NAME_DUMMY_XRAY_WIREFRAME_COLOR},
    {"root", NAME_ROOT},
    {"update", NAME_UPDATE},
    {"init", NAME_INIT},
    {"preinit", NAME_PREINIT},
    {"render", NAME_RENDER},
    {"preinit_render", NAME_PREINIT_RENDER},
    {"key_down", NAME_KEY_DOWN},
    {"key_up", NAME_KEY_UP},
    {"handle_xbutton", NAME_HANDLE_XBUTTON},
};

}  // namespace

const char* Name::c_str() const { return g_names ? g_names->c_str(id) : ""; }

ScriptObject Name::to_script_string() const { return g_names ? g_names->to_script_string(id) : ScriptObject(); }

// Each call builds a fresh table. Sizing `names` to k_first_runtime_name_id before the walk
// reserves the ids below it, so a runtime record met before the fixed ones still gets an id of at
// least k_first_runtime_name_id.
void NameRegistry::publish() {
    vm = g_vm;
    table = make_script_table();
    names.clear();
    if (names.capacity() < k_first_runtime_name_id) names.reserve(k_first_runtime_name_id);
    names.resize(k_first_runtime_name_id);
    for (InternedNameRecord* r = interned_name_record_list(); r; r = r->next) {
        if (r->fixed_id >= 0) {
            intern_fixed(r->text, r->fixed_id);
            r->id = r->fixed_id;
        } else {
            // get_id returns an existing id for text already present, so duplicate records share
            // one id.
            r->id = get_id(r->text);
        }
    }
}

// table[name] = id, with a raw set.
void NameRegistry::store_id(HSQUIRRELVM v, const ScriptObject& name, int32_t id) {
    // The table, key and value are pushed in that order, and sq_rawset at top + 1 bypasses
    // metamethods. Resetting the top restores the caller's stack whatever the call left on it.
    const SQInteger top = sq_gettop(v);
    table.push(v);
    name.push(v);
    sq_pushinteger(v, id);
    if (SQ_FAILED(sq_rawset(v, top + 1))) fail_vm_call("sq_rawset( v, top + 1 )");
    sq_settop(v, top);
}

void NameRegistry::intern_fixed(const char* text, int32_t id) {
    // Does nothing before publication, without a VM, or for a negative id.
    if (!published() || !g_vm || id < 0) return;
    HSQUIRRELVM v = g_vm;
    const ScriptObject name = make_script_string(text);
    store_id(v, name, id);
    // Grows `names` when a fixed id lies beyond its current size.
    if (id >= names.count()) names.resize(id + 1);
    names[id] = name;
}

// sq_rawget replaces the key with the stored value. A missing key fails, its error is reset and -1
// is returned. A float value is truncated to an id, and any other type restores the stack and
// reports a failed VM call.
int32_t NameRegistry::find_id(const ScriptObject& name) const {
    if (!name.is_string() || !published() || !g_vm) return -1;
    HSQUIRRELVM v = g_vm;
    const SQInteger top = sq_gettop(v);
    table.push(v);
    name.push(v);
    int32_t id = -1;
    if (SQ_SUCCEEDED(sq_rawget(v, -2))) {
        switch (sq_gettype(v, -1)) {
            case OT_INTEGER: {
                SQInteger i = 0;
                sq_getinteger(v, -1, &i);
                id = static_cast<int32_t>(i);
                break;
            }
            case OT_FLOAT: {
                SQFloat f = 0;
                sq_getfloat(v, -1, &f);
                id = static_cast<int32_t>(f);
                break;
            }
            default:
                sq_settop(v, top);
                fail_vm_call("sq_getinteger( v, -1, &i )");
        }
    } else {
        sq_reseterror(v);
    }
    sq_settop(v, top);
    return id;
}

int32_t NameRegistry::find_id(const char* text) const {
    if (!text || !published() || !g_vm) return -1;
    return find_id(make_script_string(text));
}

// An unknown name takes the next free index, names.count(), which is stored in the table and
// appended to `names` together so both agree.
int32_t NameRegistry::get_id_of_object(const ScriptObject& name) {
    if (!name.is_string() || !published() || !g_vm) return -1;
    const int32_t found = find_id(name);
    if (found >= 0) return found;
    HSQUIRRELVM v = g_vm;
    const int32_t id = names.count();
    store_id(v, name, id);
    names.push_back(name);
    return id;
}

int32_t NameRegistry::get_id(const char* text) {
    if (!text || !published() || !g_vm) return -1;
    return get_id_of_object(make_script_string(text));
}

// Passes the explicit length rather than relying on a terminator.
int32_t NameRegistry::get_id_of_string(const String& s) {
    if (!published() || !g_vm) return -1;
    return get_id_of_object(make_script_string(s.c_str(), s.length()));
}

// An id that is negative, out of range or whose slot holds no string gives "".
const char* NameRegistry::c_str(int32_t id) const {
    if (id < 0 || id >= names.count() || !names[id].is_string()) return "";
    return names[id].c_str();
}

ScriptObject NameRegistry::to_script_string(int32_t id) const {
    if (id < 0 || id >= names.count() || !names[id].is_string()) return ScriptObject();
    return names[id];
}

}  // namespace me
