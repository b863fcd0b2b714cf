/*
 * Holds a camera's viewport, projection settings and placement, and builds three matrices from
 * them only when they are asked for. Each setter stores its value and clears the valid flag of the
 * matrix that depends on it. projection(), screen_to_ndc() and view() rebuild a stale matrix and
 * cache it. screen_to_eye() relies on projection() also filling the half-extent factors that it
 * reads.
 */
#include "render/camera.h"

#include <cmath>

#include "render/view2d.h"

namespace me {

ME_DEFINE_CLASS(Camera, "Camera", "Camera", &EngineObject::class_record);

void Camera::set_viewport_position(float x, float y) {
    viewport_x = x;
    viewport_y = y;
    // Only the screen-to-NDC cache depends on the viewport. A field-of-view angle that was derived
    // from the aspect earlier keeps its value.
    screen_to_ndc_valid_ = false;
}

void Camera::set_viewport_size(float width, float height) {
    viewport_width = width;
    viewport_height = height;
    screen_to_ndc_valid_ = false;
}

void Camera::fit_viewport_to_screen() {
    fit_rect_to_screen(&viewport_x, &viewport_y, &viewport_width, &viewport_height);
    screen_to_ndc_valid_ = false;
}

void Camera::set_canvas_size(float width, float height) {
    ortho_width = width;
    ortho_height = height;
    // The canvas size feeds only the orthographic projection, so a perspective camera keeps its
    // cached matrix.
    if (orthographic) projection_valid_ = false;
}

void Camera::set_fov_angles(float x, float y) {
    const double turn = k_two_pi;
    // The missing angle comes from the other one and the aspect, in tangent space. For x = 1/6
    // turn and a 16:9 viewport, y = 2 * atan(tan(30 deg) * 9/16), which is about 36 degrees. If
    // both angles are <= 0, y is derived first, from the non-positive x.
    if (y <= 0.0f)
        y = static_cast<float>(2.0 * std::atan(std::tan(x * turn * 0.5) * finite_ratio(viewport_height, viewport_width)) /
                               turn);
    if (x <= 0.0f)
        x = static_cast<float>(2.0 * std::atan(std::tan(y * turn * 0.5) * finite_ratio(viewport_width, viewport_height)) /
                               turn);
    fov_x = x;
    fov_y = y;
    if (!orthographic) projection_valid_ = false;
}

void Camera::set_near_plane(float distance) {
    near_plane = distance;
    projection_valid_ = false;
}

void Camera::set_far_plane(float distance) {
    far_plane = distance;
    projection_valid_ = false;
}

void Camera::set_position(const Vec3& p) {
    position = p;
    ++view_changes;
    view_valid_ = false;
}

void Camera::set_orientation(const Quaternion& q) {
    orientation = q;
    ++view_changes;
    view_valid_ = false;
}

const Matrix4& Camera::projection() {
    if (projection_valid_) return projection_;
    // Eye (x, y, z) to GL (x, z, -y).
    Matrix4 axes;
    axes.at(1, 1) = 0.0f;
    axes.at(2, 2) = 0.0f;
    axes.at(1, 2) = 1.0f;
    axes.at(2, 1) = -1.0f;
    Matrix4 p;
    const float n = near_plane, f = far_plane;
    if (orthographic) {
        p.at(0, 0) = finite_ratio(2.0f, ortho_width);
        p.at(1, 1) = finite_ratio(2.0f, ortho_height);
        p.at(2, 2) = -finite_ratio(2.0f, f - n);
        p.at(2, 3) = -finite_ratio(n + f, f - n);
        // These are half extents in eye units. screen_to_eye multiplies NDC x and y by them to get
        // eye x and z.
        factor_x_ = ortho_width * 0.5f;
        factor_y_ = ortho_height * 0.5f;
    } else {
        const float tx = std::tan(fov_x * k_two_pi * 0.5f), ty = std::tan(fov_y * k_two_pi * 0.5f);
        p.at(0, 0) = finite_ratio(1.0f, tx);
        p.at(1, 1) = finite_ratio(1.0f, ty);
        p.at(2, 2) = -finite_ratio(n + f, f - n);
        p.at(2, 3) = -finite_ratio(2.0f * n * f, f - n);
        p.at(3, 2) = -1.0f;
        p.at(3, 3) = 0.0f;
        // For perspective the factors are the tangents of the half angles. Multiplied by a depth,
        // they give the half extents at that depth.
        factor_x_ = tx;
        factor_y_ = ty;
    }
    projection_ = Matrix4::multiply(axes, p);
    projection_valid_ = true;
    return projection_;
}

const Matrix4& Camera::screen_to_ndc() {
    if (!screen_to_ndc_valid_) {
        // Maps window pixels to NDC, with y flipped. For a viewport at x 100 with width 800: sx =
        // 0.0025 and the offset is -1.25, so pixel 100 gives -1 and pixel 900 gives +1.
        const float sx = finite_ratio(2.0f, viewport_width), sy = finite_ratio(2.0f, viewport_height);
        Matrix4 m = Matrix4::scale(sx, -sy, 1.0f);
        m.at(0, 3) = -1.0f - viewport_x * sx;
        m.at(1, 3) = 1.0f + viewport_y * sy;
        screen_to_ndc_ = m;
        screen_to_ndc_valid_ = true;
    }
    return screen_to_ndc_;
}

const Matrix4& Camera::view() {
    if (!view_valid_) {
        // The inverse of a rotation is its transpose.
        const Matrix3 r = quaternion_to_matrix3(orientation);
        Matrix4 inverse_rotation = Matrix4::from_matrix3(r);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) inverse_rotation.at(row, col) = Matrix4::from_matrix3(r).at(col, row);
        view_ = Matrix4::multiply(Matrix4::translation(-position.x, -position.y, -position.z), inverse_rotation);
        view_valid_ = true;
    }
    return view_;
}

Vec3 Camera::screen_to_eye(const Vec2& p, float depth) {
    // Called only for its side effect: a stale projection refreshes factor_x_ and factor_y_ before
    // they are read below.
    projection();
    const Vec3 n = screen_to_ndc().transform_point(Vec3(p.x, p.y, 0.0f));
    if (orthographic) return Vec3(saturate_finite(factor_x_ * n.x), depth, saturate_finite(factor_y_ * n.y));
    // Example: at depth 10 with a tangent of 0.577, NDC x = 1 (the viewport's right edge) gives
    // eye x = 5.77.
    return Vec3(saturate_finite(factor_x_ * n.x * depth), depth, saturate_finite(factor_y_ * n.y * depth));
}

}  // namespace me
