/*
 * Bakes a COLLADA document's animations into a table of sampled translation and rotation values,
 * one track per animated node. Channels are first gathered into tracks by target node. Each
 * distinct sampler is then validated once, and its keys are shared by the channels that use it.
 * Limits on track count, sample count and total work are checked before any sampling. Two passes
 * then sample every track at evenly spaced times: the first records the rest pose and which of six
 * components vary, the second writes only the varying ones into a row-major table. ChannelKeys
 * hold a forward-only cursor, so each pass resets them and feeds times in increasing order.
 */
#include "render/collada/anim_bake.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/log.h"
#include "render/collada/collada_document.h"

namespace me {
namespace {

// Copies by length, so characters after an embedded NUL stay in the key.
std::string key(const String& s) { return std::string(s.c_str(), static_cast<size_t>(s.length())); }

// First-by-id lookups over one animation's sources and samplers.
struct AnimationIndex {
    // emplace keeps the first index for an id, so a later duplicate id is never found.
    std::unordered_map<std::string, int> sources;
    std::unordered_map<std::string, int> samplers;

    explicit AnimationIndex(const ColladaAnimation& a) {
        for (int i = 0; i < a.sources.count(); ++i) sources.emplace(key(a.sources[i].id), i);
        for (int i = 0; i < a.samplers.count(); ++i) samplers.emplace(key(a.samplers[i].id), i);
    }
};

// Points into the document and into the indices vector, so it is valid only while both are alive.
struct ChannelRef {
    const ColladaAnimation* animation;
    const AnimationIndex* index;
    const ColladaChannel* channel;
    const ColladaSampler* sampler;
};

// The keys of a checked sampler, shared by the channels that use it.
struct SamplerKeys {
    // As many values as times, one at least (the sampler's check sees to
    // it): the channels walk them by pointer.
    const float* times = nullptr;
    const float* values = nullptr;
    int32_t count = 0;
    std::vector<float> running_max;  // the largest key time up to each index
};

// A validated channel, ready to be evaluated over increasing times.
struct ChannelKeys {
    int32_t transform = -1;  // index in the node's transformations; -1: no effect
    int32_t member = COLLADA_MEMBER_NONE;
    const SamplerKeys* keys = nullptr;
    // The first key index whose running maximum exceeds the last evaluated time. It only moves
    // forward until reset().
    int32_t cursor = 0;

    // The value at time x; x must not decrease between calls until reset().
    float evaluate(float x) {
        const float* const times = keys->times;
        const float* const values = keys->values;
        const int32_t m = keys->count;
        // The first index whose key time is above x is the first index whose
        // running maximum is: walk it forward as x grows.
        while (cursor < m && !(keys->running_max[static_cast<size_t>(cursor)] > x)) ++cursor;
        const int32_t i = cursor;
        // Before the first key time the first value holds, and from the largest key time on the
        // last value holds.
        if (i == 0) return values[0];
        if (i == m) return values[m - 1];
        // Linear interpolation between keys i-1 and i. Example: times 0 and 2, values 10 and 20, x
        // = 0.5 gives 10 + 0.25 * 10 = 12.5.
        const float t0 = times[i - 1], t1 = times[i];
        const float v0 = values[i - 1], v1 = values[i];
        return v0 + (x - t0) / (t1 - t0) * (v1 - v0);
    }
    void reset() { cursor = 0; }
};

struct Track {
    const ColladaNode* node = nullptr;
    String name;
    std::vector<ChannelRef> channels;
    std::vector<ChannelKeys> keys;
};

// Gathers the channels of an animation and its nested ones into tracks.
bool gather(const ColladaAnimation& animation, const ColladaVisualScene& scene,
            const std::unordered_map<std::string, const ColladaNode*>& nodes_by_id,
            std::vector<std::unique_ptr<AnimationIndex>>& indices, std::vector<Track>& tracks,
            std::unordered_map<std::string, size_t>& track_by_node) {
    // Each index is owned through a unique_ptr, so ChannelRef pointers to it stay valid as the
    // vector grows.
    indices.push_back(std::make_unique<AnimationIndex>(animation));
    const AnimationIndex* index = indices.back().get();
    for (const ColladaChannel& channel : animation.channels) {
        auto sampler = index->samplers.find(key(channel.sampler_id));
        if (sampler == index->samplers.end()) {
            log_error(String("Can't find animation channel sampler '%1'.").arg(channel.sampler_id));
            return false;
        }
        const ChannelRef ref{&animation, index, &channel, &animation.samplers[sampler->second]};
        // The first path element names the target node. The second names the transformation sid
        // that is matched during baking.
        const String& node_id = channel.target_path[0];
        auto existing = track_by_node.find(key(node_id));
        // Channels of a node that already has a track join it without the node lookup or the name
        // check.
        if (existing != track_by_node.end()) {
            tracks[existing->second].channels.push_back(ref);
            continue;
        }
        auto node = nodes_by_id.find(key(node_id));
        if (node == nodes_by_id.end()) {
            log_error(String("Can't find animation channel target node '%1'.").arg(node_id));
            return false;
        }
        // The node gets no entry in track_by_node, so each of its channels repeats this warning.
        if (node->second->name.empty()) {
            log_warning(String("Found animated COLLADA node '%1' without name assigned. All animated nodes must have "
                             "valid name assigned. This animation channel will be ignored.").arg(node_id));
            continue;
        }
        track_by_node.emplace(key(node_id), tracks.size());
        Track track;
        track.node = node->second;
        track.name = node->second->name;
        track.channels.push_back(ref);
        tracks.push_back(std::move(track));
    }
    // Nested animations are gathered depth first, after this animation's own channels. They share
    // the track map, so a node animated at several levels keeps one track.
    for (const auto& child : animation.children) {
        if (!gather(*child, scene, nodes_by_id, indices, tracks, track_by_node)) return false;
    }
    return true;
}

// Checks one channel and fills its keys. False after logging.
bool validate(const ChannelRef& ref, SamplerKeys& keys, float& duration) {
    const String& name = ref.sampler->id;
    const ColladaSource* input = nullptr;
    const ColladaSource* output = nullptr;
    const ColladaSource* interpolation = nullptr;
    // An unknown source, or a stride other than 1, fails the bake. An unknown semantic is only
    // warned about and then skipped.
    for (const ColladaInput& in : ref.sampler->inputs) {
        auto found = ref.index->sources.find(key(in.source));
        if (found == ref.index->sources.end()) {
            log_error(String("Can't find input source '%1' for animation channel '%2'.").arg(in.source).arg(name));
            return false;
        }
        const ColladaSource& source = ref.animation->sources[found->second];
        if (source.stride != 1) {
            String s("Unsupported stride '%1' of input source '%2' for animation channel '%3'.");
            s.arg_int(source.stride).arg(in.source).arg(name);
            log_error(s);
            return false;
        }
        const bool float_role = in.semantic == "INPUT" || in.semantic == "OUTPUT" || in.semantic == "IN_TANGENT" ||
                                in.semantic == "OUT_TANGENT";
        const bool name_role = in.semantic == "INTERPOLATION";
        if (!float_role && !name_role) {
            String s("Unsupported semantic '%1' of input source '%2' for animation channel '%3'.");
            s.arg(in.semantic).arg(in.source).arg(name);
            log_warning(s);
            continue;
        }
        // Time, value and tangent inputs must be float arrays, and INTERPOLATION must be a name
        // array.
        if (source.kind != (float_role ? ColladaSource::FLOATS : ColladaSource::NAMES)) {
            log_error(String("Invalid/unsupported type of input source '%1' for animation channel '%2'.")
                          .arg(in.source)
                          .arg(name));
            return false;
        }
        // A repeated semantic keeps the last source given.
        if (in.semantic == "INPUT") input = &source;
        if (in.semantic == "OUTPUT") output = &source;
        if (name_role) interpolation = &source;
    }
    if (!input || !output) {
        log_error(String("Missing INPUT and/or OUTPUT source for animation channel '%1'.").arg(name));
        return false;
    }
    if (!interpolation) {
        log_error(String("Missing INTERPOLATION source for animation channel '%1'.").arg(name));
        return false;
    }
    // Only INPUT, OUTPUT and INTERPOLATION counts are compared. Tangents are checked for type
    // alone.
    const int32_t m = input->floats.count();
    if (m < 1) {
        log_error(String("Invalid number of INPUT source values for animation channel '%1'.").arg(name));
        return false;
    }
    if (output->floats.count() != m) {
        log_error(String("Invalid number of OUTPUT source values for animation channel '%1'.").arg(name));
        return false;
    }
    if (interpolation->names.count() != m) {
        log_error(String("Invalid number of INTERPOLATION source values for animation channel '%1'.").arg(name));
        return false;
    }
    // Only the first non-LINEAR entry is warned about. evaluate() still interpolates every key
    // linearly.
    for (const String& kind : interpolation->names) {
        if (kind != "LINEAR") {
            log_warning(String("Unsupported interpolation %1 for animation channel '%2'.").arg(kind).arg(name));
            break;
        }
    }
    // The duration is the last key's time, not the largest one.
    const float last = input->floats[m - 1];
    if (last < 0.0f) {
        log_error(String("Negative duration for animation channel '%1'.").arg(name));
        return false;
    }
    // An infinite or NaN duration cannot be turned into a sample count.
    if (!std::isfinite(last)) {
        log_error(String("Invalid duration for animation channel '%1'.").arg(name));
        return false;
    }
    // duration keeps the largest value over all validated samplers. The caller starts it at -1.
    if (last > duration) duration = last;

    keys.times = input->floats.data();
    keys.values = output->floats.data();
    keys.count = m;
    keys.running_max.resize(static_cast<size_t>(m));
    // Example: times 0, 2, 1, 3 give running maxima 0, 2, 2, 3.
    float top = input->floats[0];
    for (int32_t i = 0; i < m; ++i) {
        const float t = input->floats[i];
        if (t > top) top = t;
        keys.running_max[static_cast<size_t>(i)] = top;
    }
    return true;
}

// The sample of a track at time x: the node's transformations with the
// channels applied, as a pose with w >= 0.
void sample(Track& track, int32_t up_axis, float x, Array<ColladaTransform>& scratch, Vec3& t, Quaternion& r) {
    const Array<ColladaTransform>& transforms = track.node->transforms;
    // scratch is reused across calls. It is reassigned only when the count differs and is
    // otherwise overwritten in place, so each sample starts from the node's own transformations.
    if (scratch.count() != transforms.count()) {
        scratch = transforms;
    } else {
        std::copy(transforms.begin(), transforms.end(), scratch.begin());
    }
    for (ChannelKeys& k : track.keys) {
        const float value = k.evaluate(x);
        // A channel whose sid matched no transformation is still evaluated but changes nothing.
        if (k.transform >= 0) scratch[k.transform].apply_channel_value(k.member, value, up_axis);
    }
    compute_transforms_pose(scratch, t, r);
    // Keeping w non-negative chooses between q and -q, so neighbouring samples compare without
    // sign flips.
    r = quaternion_normalize_positive_w(r);
}

// The six columns are translation x, y, z and rotation x, y, z. The rotation's w, kept
// non-negative, is not stored.
void components(const Vec3& t, const Quaternion& r, float out[6]) {
    out[0] = t.x;
    out[1] = t.y;
    out[2] = t.z;
    out[3] = r.x;
    out[4] = r.y;
    out[5] = r.z;
}

void index_nodes(const std::vector<std::unique_ptr<ColladaNode>>& nodes,
                 std::unordered_map<std::string, const ColladaNode*>& out) {
    for (const auto& n : nodes) {
        out.emplace(key(n->id), n.get());  // the first in depth-first order stays
        index_nodes(n->children, out);
    }
}

}  // namespace

bool bake_animation(const ColladaDocument& document, AnimTable& out) {
    // Every failure below returns before out is filled, so a failed bake leaves a default table.
    out = AnimTable();
    const ColladaVisualScene* scene = document.instanced_visual_scene;
    if (!scene) {
        log_error("No visual scene found in COLLADA file.");
        return false;
    }
    std::unordered_map<std::string, const ColladaNode*> nodes_by_id;
    index_nodes(scene->nodes, nodes_by_id);

    std::vector<std::unique_ptr<AnimationIndex>> indices;
    std::vector<Track> tracks;
    std::unordered_map<std::string, size_t> track_by_node;
    for (const auto& animation : document.animations) {
        if (!gather(*animation, *scene, nodes_by_id, indices, tracks, track_by_node)) return false;
    }

    // A sampler used by several channels is checked once (its warnings are
    // logged once), and its keys are shared.
    std::unordered_map<const ColladaSampler*, std::unique_ptr<SamplerKeys>> checked;
    // -1 means no sampler has been validated yet. If it stays negative, it is set to 0 below.
    float duration = -1.0f;
    int64_t steps_per_sample = 0;
    int64_t key_steps = 0;
    for (Track& track : tracks) {
        track.keys.resize(track.channels.size());
        for (size_t i = 0; i < track.channels.size(); ++i) {
            const ChannelRef& ref = track.channels[i];
            // operator[] inserts a null entry the first time a sampler is seen, which marks it as
            // not yet checked.
            auto& sampler_keys = checked[ref.sampler];
            if (!sampler_keys) {
                sampler_keys = std::make_unique<SamplerKeys>();
                if (!validate(ref, *sampler_keys, duration)) return false;
            }
            ChannelKeys& keys = track.keys[i];
            keys.keys = sampler_keys.get();
            keys.member = ref.channel->member;
            const String& sid = ref.channel->target_path[1];
            // The first transformation whose sid matches wins. With no match, transform stays -1.
            for (int t = 0; t < track.node->transforms.count() && keys.transform < 0; ++t)
                if (track.node->transforms[t].sid == sid) keys.transform = t;
            // A sampler's keys are counted once for each channel that uses it, because each
            // channel's cursor walks them separately.
            key_steps += sampler_keys->count;
        }
        // A track's cost per sample: one evaluate per channel plus one copy per transformation.
        steps_per_sample += int64_t(track.channels.size()) + track.node->transforms.count();
    }
    if (!(duration >= 0.0f)) duration = 0.0f;

    // The track limit comes before any sampling work.
    if (tracks.size() > static_cast<size_t>(k_max_anim_tracks)) {
        String s("Too many animation tracks, only %1 allowed at maximum.");
        s.arg_int(k_max_anim_tracks);
        log_error(s);
        return false;
    }

    // n = floor(duration * rate) and step = duration / n, so sample n lands exactly on the
    // duration. Example: a product of 30.3 gives n = 30.
    const float frames = duration * k_anim_sample_rate;
    int64_t sample_limit = k_max_anim_samples;
    if (!tracks.empty()) {
        // Each track gets an equal share of the per-table sample budget.
        const int64_t by_tracks = k_max_anim_track_samples / int64_t(tracks.size());
        if (by_tracks < sample_limit) sample_limit = by_tracks;
    }
    if (steps_per_sample > 0) {
        // Every pass over the samples also walks every channel's keys once.
        const int64_t free_steps = k_max_anim_sampling_steps > key_steps ? k_max_anim_sampling_steps - key_steps : 0;
        const int64_t by_steps = free_steps / steps_per_sample;
        if (by_steps < sample_limit) sample_limit = by_steps;
    }
    // n + 1 samples are taken, so frames + 1 is compared with the limit.
    if (frames + 1.0f > float(sample_limit)) {
        String s("Animation is too long, only %1 samples allowed at maximum.");
        s.arg_int(sample_limit);
        log_error(s);
        return false;
    }
    // With a duration of 0, n and step are both 0: a single sample at time 0.
    const int32_t n = frames > 0.0f ? static_cast<int32_t>(frames) : 0;
    const float step = n > 0 ? duration / float(n) : 0.0f;

    for (const Track& track : tracks) {
        for (const ColladaTransform& t : track.node->transforms) {
            // This is only a warning, given at most once per track. Baking goes on with these
            // transformations left in the node's list.
            if (t.kind != ColladaTransform::TRANSLATE && t.kind != ColladaTransform::ROTATE &&
                t.kind != ColladaTransform::MATRIX) {
                log_warning(
                    String("Anim: Ignoring unsupported transformations from COLLADA node '%1'.").arg(track.node->id));
                break;
            }
        }
    }

    // First pass: rest poses and varying masks.
    Array<ColladaTransform> scratch;
    // Tracks keep the gathered order, so track_names and the table columns line up with it.
    out.tracks.resize(static_cast<int>(tracks.size()));
    int32_t columns = 0;
    for (size_t ti = 0; ti < tracks.size(); ++ti) {
        Track& track = tracks[ti];
        // Each pass samples from time 0 upward, so every cursor must start over.
        for (ChannelKeys& k : track.keys) k.reset();
        AnimTrack& result = out.tracks[static_cast<int>(ti)];
        float change[6] = {0, 0, 0, 0, 0, 0};
        float previous[6];
        for (int32_t k = 0; k <= n; ++k) {
            Vec3 t;
            Quaternion r;
            sample(track, document.up_axis, float(k) * step, scratch, t, r);
            float c[6];
            components(t, r, c);
            // Sample 0 becomes the rest pose, whether or not anything varies.
            if (k == 0) {
                result.rest_translation = t;
                result.rest_rotation = r;
            } else {
                // Absolute steps between consecutive samples are summed, so motion that returns to
                // its start still counts.
                for (int j = 0; j < 6; ++j) change[j] += std::fabs(c[j] - previous[j]);
            }
            for (int j = 0; j < 6; ++j) previous[j] = c[j];
        }
        result.first_column = columns;
        for (int j = 0; j < 6; ++j) {
            // A component varies once its summed change reaches 1/65536. Columns are numbered
            // across tracks in order, so first_column is where this track's varying components
            // begin.
            if (change[j] >= 1.0f / 65536.0f) {
                result.varying_mask |= 1u << j;
                ++columns;
            }
        }
        out.track_names.push_back(track.name);
    }

    // Second pass: the value table.
    out.values.resize(static_cast<int>(int64_t(n + 1) * columns));
    // values was sized as n + 1 rows of `columns` floats. Example: 31 samples with 5 varying
    // components in all give 155 values. A track with no varying component owns no columns and is
    // skipped.
    for (size_t ti = 0; ti < tracks.size(); ++ti) {
        Track& track = tracks[ti];
        const AnimTrack& result = out.tracks[static_cast<int>(ti)];
        if (!result.varying_mask) continue;
        for (ChannelKeys& k : track.keys) k.reset();
        for (int32_t k = 0; k <= n; ++k) {
            Vec3 t;
            Quaternion r;
            sample(track, document.up_axis, float(k) * step, scratch, t, r);
            float c[6];
            components(t, r, c);
            // Row k holds every track's varying components. This track writes its own in component
            // order, starting at first_column.
            float* row = out.values.data() + int64_t(k) * columns + result.first_column;
            for (int j = 0; j < 6; ++j)
                if (result.varying_mask & (1u << j)) *row++ = c[j];
        }
    }
    out.duration = duration;
    // frame_count is n, one less than the number of rows in values.
    out.frame_count = n;
    out.column_count = columns;
    return true;
}

}  // namespace me
