// The application's implementation of the platform's event interface.
#pragma once
#include "platform/platform_events.h"

namespace me {

// The one instance: forwards to the script event dispatcher.
PlatformEvents* engine_platform_events();

}  // namespace me
