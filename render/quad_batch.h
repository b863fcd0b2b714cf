// The 2D quad batch every drawer writes into.
#pragma once

namespace me {

class QuadBatch {
public:
    void init() { initialized = true; }
    bool initialized = false;
};

extern QuadBatch* g_quad_batch;

}  // namespace me
