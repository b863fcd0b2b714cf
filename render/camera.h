// A 3D camera: perspective or orthographic projection over a viewport of the
// window, with a position and an orientation. Scripts use it for
// screen-to-eye conversions. Eye space is z-up: x right, y forward, z up.
#pragma once
#include <cstdint>

#include "core/math.h"
#include "core/object.h"

namespace me {

class Camera : public EngineObject {
    ME_DECLARE_CLASS()
public:
    float viewport_x = 0.0f, viewport_y = 0.0f, viewport_width = 0.0f, viewport_height = 0.0f;
    bool orthographic = false;
    float ortho_width = 0.0f, ortho_height = 0.0f;
    float fov_x = 1.0f / 6.0f, fov_y = 1.0f / 6.0f;  // turns (60 degrees)
    float near_plane = 0.1f, far_plane = 1000.0f;
    Vec3 position;
    Quaternion orientation;
    int32_t view_changes = 0;

    void set_viewport_position(float x, float y);
    void set_viewport_size(float width, float height);
    void fit_viewport_to_screen();
    // The orthographic width and height.
    void set_canvas_size(float width, float height);
    // Angles in turns; an angle <= 0 is derived from the other one and the
    // viewport's aspect.
    void set_fov_angles(float x, float y);
    void set_near_plane(float distance);
    void set_far_plane(float distance);
    void set_position(const Vec3& p);
    void set_orientation(const Quaternion& q);

    // A window point at `depth` along the forward axis, in eye space.
    Vec3 screen_to_eye(const Vec2& p, float depth);

    const Matrix4& projection();
    const Matrix4& screen_to_ndc();
    // World to eye: the inverse of the camera's placement (orientation, then
    // position).
    const Matrix4& view();

private:
    bool projection_valid_ = false;
    bool screen_to_ndc_valid_ = false;
    bool view_valid_ = false;
    float factor_x_ = 0.0f, factor_y_ = 0.0f;  // half extents for unprojection
    Matrix4 projection_, screen_to_ndc_, view_;
};

}  // namespace me
