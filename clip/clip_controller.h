// Channel controllers: attached to a Clip, each copies channel values into
// one target object of the clip's tree after every step, wrap, jump or
// refresh, or fires the resource's commands for the frames a step passed.
// A controller that returns false from apply is removed from the clip.
#pragma once
#include <cstdint>

#include "clip/clip_object.h"
#include "core/object.h"

namespace me::clip {

class Clip;

class ClipController : public GameObject {
    ME_DECLARE_CLASS()
public:
    ClipController();
    ~ClipController() override;
    // `code` is the time step just played (0 or more) or one of Clip's
    // negative codes. The base controller does nothing and is dropped.
    virtual bool apply(Clip& clip, int32_t code);
};

// A controller with a target object; apply returns false once it is gone.
class ClipChannelController : public ClipController {
public:
    WeakRef<ClipObject> target;
};

class ClipTransformChannelController : public ClipChannelController {
    ME_DECLARE_CLASS()
public:
    // The position channel's kind in the clip's resource decides whether
    // positions are 16.16 values.
    void setup(Clip& clip, ClipObject* target_object, int32_t position, int32_t rotation, int32_t scale);
    bool apply(Clip& clip, int32_t code) override;

    int32_t position_channel = -1;
    bool fixed_position = false;
    int32_t rotation_channel = -1;
    int32_t scale_channel = -1;
    int32_t last_fixed_x = 0, last_fixed_y = 0;
};

class ClipSpriteChannelController : public ClipChannelController {
    ME_DECLARE_CLASS()
public:
    bool apply(Clip& clip, int32_t code) override;
    int32_t sprite_channel = -1;
};

class ClipColorChannelController : public ClipChannelController {
    ME_DECLARE_CLASS()
public:
    bool apply(Clip& clip, int32_t code) override;
    int32_t color_channel = -1;
    int32_t alpha_channel = -1;
};

class ClipZOrderChannelController : public ClipChannelController {
    ME_DECLARE_CLASS()
public:
    bool apply(Clip& clip, int32_t code) override;
    int32_t z_order_channel = -1;
};

class ClipCommandsChannelController : public ClipChannelController {
    ME_DECLARE_CLASS()
public:
    bool apply(Clip& clip, int32_t code) override;
    int32_t command_channel = -1;
};

}  // namespace me::clip
