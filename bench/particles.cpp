// CPU cost of scene emitter particles per particle and frame, without GL:
// one update (births, deaths, animation, motion, runs, rotation) and the
// quads written into a batch on plain memory, at a steady state of about
// 10,000 and 100,000 live particles (a fixed life of one second, a pulse
// every step). The counter "ns_per_particle" is the figure to watch.
#include <benchmark/benchmark.h>

#include "render/quad_batch.h"
#include "render/sprite.h"
#include "render/texture.h"
#include "scene/scene_emitter.h"

namespace {

me::Ref<me::Sprite> frame_sprite(me::Texture* texture, float u) {
    me::Ref<me::Sprite> s(new me::Sprite());
    const float uv[4] = {u, 0.0f, 0.25f, 0.25f}, px[4] = {0, 0, 8, 8};
    s->init_frame(me::Color(1, 1, 1, 1), me::Vec2(4, 4), uv, texture, px, false);
    return s;
}

// Runs the emitter to its steady state: births match deaths. Kept apart so
// that instruction counts (tools/bench-instructions style) can leave it out.
__attribute__((noinline)) void warm_up(me::SceneEmitter& e, float step, const me::Vec2& at) {
    for (int i = 0; i < 200; ++i) e.update(step, at);
}

void BM_Particles(benchmark::State& state) {
    const int live = static_cast<int>(state.range(0));
    const float step = 0.01f;
    me::Ref<me::Texture> texture(new me::Texture());
    texture->width = texture->height = 64;

    me::Ref<me::Sprite> anim(new me::Sprite());
    anim->sprite_kind = me::Sprite::ANIMATED;
    anim->loop = true;
    for (int i = 0; i < 4; ++i) {
        me::SpriteFrame f;
        f.sprite = frame_sprite(texture.get(), 0.25f * float(i));
        f.duration = 0.1f;
        anim->frames.push_back(f);
        anim->duration += f.duration;
    }

    me::Ref<me::SceneEmitterResource> r(new me::SceneEmitterResource());
    r->pulse_count = {-1, -1};
    r->pulse_delay = {step, step};
    r->pulse_particle_count = {live / 100, live / 100};
    r->area_size = me::Vec2(32, 32);
    me::SceneEmitterResource::ParticleSprite ps;
    ps.sprite = anim;
    for (const me::SpriteFrame& f : anim->frames) {
        ps.cycle += f.duration;
        ps.frame_durations.push_back(f.duration);
        ps.frame_sprites.push_back(f.sprite.get());
    }
    r->sprites.push_back(ps);
    r->direction = {-0.1f, 0.2f};
    r->speed = {50, 100};
    r->gravity = {40, 20};
    r->life = {1.0f, 0.0f};
    r->angle = {0, 1};
    r->rotation_speed = 0.5f;
    r->alpha = {0.5f, 0.5f};
    r->run_flags = me::SceneEmitterResource::ALPHA_RUN | me::SceneEmitterResource::COLOR_RUN |
                   me::SceneEmitterResource::SCALE_RUN | me::SceneEmitterResource::OCCLUSION_RUN;
    r->alpha_run[0] = 1;
    r->alpha_run[1] = 0;
    r->color_run[0] = me::Color(1, 1, 0.5f);
    r->color_run[1] = me::Color(1, 0.2f, 0);
    r->scale_run[0] = me::Vec2(1, 1);
    r->scale_run[1] = me::Vec2(2, 0.5f);
    r->occlusion_run[0] = 1;
    r->occlusion_run[1] = 0.5f;

    me::Ref<me::SceneEmitter> e(new me::SceneEmitter());
    e->seed_words(1, 2, 3, 4);
    e->reset(r.get());
    me::QuadBatch batch;
    batch.use_plain_memory(true);
    const me::Vec2 at(400, 300);
    warm_up(*e, step, at);

    int64_t particles = 0;
    for (auto _ : state) {
        e->update(step, at);
        batch.begin();
        e->render(batch);
        batch.end();
        particles += e->count;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(particles);
    state.counters["live"] = double(e->count);
    state.counters["ns_per_particle"] =
        benchmark::Counter(double(particles) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Particles)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
