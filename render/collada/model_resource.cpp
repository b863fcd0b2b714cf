/*
 * Loads a model by building it from its def. The "mesh" slot names a mesh resource. The "material"
 * slot is either one material name for every part, or a table that maps the mesh's material names
 * to material resource names. After checking that every part has a material, each part becomes one
 * draw item per material pass, with its own geometry binding the part's buffers to that pass's
 * shader. load wraps build and, on failure, drops whatever build had already filled in.
 */
#include "render/collada/model_resource.h"

#include "core/log.h"
#include "core/script_readers.h"

namespace me {

ResourceTypeRecord ModelResource::kind(&ModelResource::class_record, "model", "g_model_defs");
ME_DEFINE_CLASS(ModelResource, "ModelResource", "ModelResource", &ResourceObject::class_record,
                &ModelResource::kind, &make_resource<ModelResource>);

namespace {

// A loaded material of that name, or null (the registry has said why).
Ref<Material> load_material(const ScriptObject& name) {
    // The class check means a resource of another class gives null, just as a failed lookup does.
    Ref<ResourceObject> r = get_resource(Material::kind, name);
    if (!r || !r->is_a(&Material::class_record)) return Ref<Material>();
    return Ref<Material>(static_cast<Material*>(r.get()));
}

// The text of a table key: strings as they are, anything else as the VM
// writes it.
String key_text(HSQUIRRELVM v, SQInteger index) {
    const SQChar* text = nullptr;
    // String keys are read with their stored length; other keys are converted by sq_tostring,
    // which pushes a value that has to be popped, and they give "" if no string can be read.
    if (sq_gettype(v, index) == OT_STRING) {
        sq_getstring(v, index, &text);
        return String(text, static_cast<int>(sq_getsize(v, index)));
    }
    sq_tostring(v, index);
    String s;
    if (SQ_SUCCEEDED(sq_getstring(v, -1, &text))) s = String(text);
    sq_pop(v, 1);
    return s;
}

}  // namespace

ModelResource::~ModelResource() {
    draw_items_.clear();
    materials_.clear();
    mesh_.reset();
}

bool ModelResource::load() {
    // build can fail halfway with the mesh or some materials already set, so all three members are
    // cleared to leave a failed model holding no references.
    if (build()) return true;
    draw_items_.clear();
    materials_.clear();
    mesh_.reset();
    String s("Unable to load model '%1'.");
    s.arg(get_name());
    log_error(s);
    return false;
}

bool ModelResource::build() {
    const ScriptObject def = get_def();
    const ScriptObject mesh_name = get_slot(def, "mesh");
    if (!mesh_name.is_string()) {
        log_error("No mesh specified for model.");
        return false;
    }
    String loading("Loading mesh '%1'.");
    loading.arg(mesh_name.c_str(), mesh_name.string_length());
    log_plain(loading);
    Ref<ResourceObject> mesh = get_resource(MeshResource::kind, mesh_name);
    if (!mesh || !mesh->is_a(&MeshResource::class_record)) return false;
    mesh_ = Ref<MeshResource>(static_cast<MeshResource*>(mesh.get()));
    const Array<MeshPartBuffers>& parts = mesh_->parts();
    // Every slot starts null; any slot still null after the mapping fails the check further down.
    materials_.resize(parts.count());

    const ScriptObject material = get_slot(def, "material");
    if (material.is_string()) {
        Ref<Material> m = load_material(material);
        if (!m) return false;
        for (Ref<Material>& slot : materials_) slot = m;
    } else if (material.is_table()) {
        // Pushes the table and then a null iterator. sq_next pushes the key and value above them,
        // so the key sits at -2 and the table is back at -2 once both are popped.
        HSQUIRRELVM v = g_vm;
        const SQInteger top = sq_gettop(v);
        material.push(v);
        sq_pushnull(v);
        bool ok = true;
        while (ok && SQ_SUCCEEDED(sq_next(v, -2))) {
            const String key = key_text(v, -2);
            const ScriptObject value = ScriptObject::from_stack(v, -1);
            sq_pop(v, 2);
            if (!value.is_string() || value.string_length() == 0) {
                String s("Material mapping '%1' invalid.");
                s.arg(key);
                log_error(s);
                ok = false;
                break;
            }
            Ref<Material> m = load_material(value);
            if (!m) {
                ok = false;
                break;
            }
            bool used = false;
            // Every part with that material name gets the material, and a key that matches no part
            // is only a warning.
            for (int i = 0; i < parts.count(); ++i) {
                if (parts[i].material_name == key) {
                    materials_[i] = m;
                    used = true;
                }
            }
            if (!used) {
                String s("Material '%1' not used in any mesh part.");
                s.arg(key);
                log_warning(s);
            }
        }
        // Restores the stack on every exit from the loop, including a break, which removes the
        // table and the iterator.
        sq_settop(v, top);
        if (!ok) return false;
    } else {
        log_error("The def's material must be either string or table.");
        return false;
    }
    for (const Ref<Material>& m : materials_) {
        if (!m) {
            log_error("Not all mesh parts have materials assigned.");
            return false;
        }
    }
    // A model is meant to be drawn: one whose mesh has nothing to draw does
    // not finish loading either.
    if (parts.empty()) {
        String s("Mesh '%1' of model has no parts.");
        s.arg(mesh_name.c_str(), mesh_name.string_length());
        log_error(s);
        return false;
    }

    for (int i = 0; i < parts.count(); ++i) {
        const Ref<Material>& m = materials_[i];
        // The pass count is capped at Material::k_max_passes.
        const int32_t passes = m->pass_count() < Material::k_max_passes ? m->pass_count() : Material::k_max_passes;
        for (int32_t p = 0; p < passes; ++p) {
            const MaterialPass* pass = m->pass(p);
            // A null pass is skipped, so a part can have fewer items than its pass count.
            if (!pass) continue;
            ModelDrawItem item;
            item.node_index = parts[i].node_index;
            item.pass_value = pass->value;
            item.material = m;
            item.shader = pass->shader;
            // Each item gets its own geometry, so two passes of one part share the part's buffers
            // but not their setup.
            item.geometry = new VertexGeometry();
            item.geometry->set(pass->shader.get(), parts[i].vertex_buffer.get(), parts[i].index_buffer.get());
            // Clamps the count into 0..5 to fit `textures`: 7 gives 5 and -1 gives 0.
            item.texture_count = pass->texture_count < 5 ? (pass->texture_count > 0 ? pass->texture_count : 0) : 5;
            for (int32_t t = 0; t < item.texture_count; ++t) item.textures[t] = pass->textures[t];
            draw_items_.push_back(std::move(item));
        }
    }
    return true;
}

}  // namespace me
