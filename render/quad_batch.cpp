#include "render/quad_batch.h"

namespace me {
QuadBatch* g_quad_batch = nullptr;
}
