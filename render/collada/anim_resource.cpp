/*
 * Registers the "anim" resource kind and loads one resource. The COLLADA file named by the
 * definition's "file" slot is read with its animations and baked into a sample table; the resource
 * name is used when that slot is absent. The table is then moved into the resource, together with
 * the track indices ordered by interned name id.
 */
#include "render/collada/anim_resource.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/name.h"
#include "core/script_readers.h"
#include "render/collada/collada_document.h"

namespace me {

ResourceTypeRecord AnimResource::kind(&AnimResource::class_record, "anim", "g_anim_resource_defs");
ME_DEFINE_CLASS(AnimResource, "AnimResource", "AnimResource", &ResourceObject::class_record, &AnimResource::kind,
                &make_resource<AnimResource>);

AnimResource::~AnimResource() {
    values_.clear();
    track_order_.clear();
    tracks_.clear();
}

bool AnimResource::load() {
    const String name = get_name();
    const String file = get_string_slot_or(get_def(), "file", name.c_str());
    String failed("Unable to load anim resource '%1'.");
    failed.arg(name);

    AnimTable table;
    {
        // The document lives only in this inner scope, so its parsed tree is released before the
        // baked table is moved into the resource.
        ColladaDocument document;
        if (!document.load(file, true) || !bake_animation(document, table)) {
            log_error(failed);
            return false;
        }
    }
    for (int i = 0; i < table.tracks.count(); ++i)
        table.tracks[i].name = g_names ? g_names->get_id_of_string(table.track_names[i]) : -1;
    std::vector<std::pair<int32_t, int>> order;
    for (int i = 0; i < table.tracks.count(); ++i) order.emplace_back(table.tracks[i].name, i);
    // A stable sort keeps tracks with equal ids in bake order; for example, with no registry every
    // id is -1 and the order stays 0, 1, 2 and so on.
    std::stable_sort(order.begin(), order.end(),
                     [](const std::pair<int32_t, int>& a, const std::pair<int32_t, int>& b) { return a.first < b.first; });
    tracks_ = std::move(table.tracks);
    // Each track index is narrowed to one byte here.
    for (const auto& entry : order) track_order_.push_back(static_cast<uint8_t>(entry.second));
    values_ = std::move(table.values);
    duration_ = table.duration;
    frame_count_ = table.frame_count;
    column_count_ = table.column_count;
    return true;
}

}  // namespace me
