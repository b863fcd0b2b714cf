#include "platform/sound_system.h"

namespace me {

SoundSystem* g_sound = nullptr;

void SoundSystem::init() {}
void SoundSystem::update() {}
void SoundSystem::shutdown() { started = false; }

}  // namespace me
