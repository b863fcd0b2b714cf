/*
 * Converts between window pixels and canvas coordinates in three cached stages. The view
 * translates the camera point to the origin, and an orthographic projection maps the zoomed canvas
 * box to NDC. The viewport mapping then turns NDC into window pixels. Setters clear bits in
 * valid_, and each matrix getter recomputes its matrix on the first use after that.
 * screen_to_canvas applies the inverses in reverse order, while canvas_to_screen applies the
 * forward matrices. finite_ratio keeps zero or infinite sizes from producing inf or NaN.
 */
#include "render/view2d.h"

#include <cfloat>
#include <cmath>

#include "core/app_state.h"

namespace me {

ME_DEFINE_CLASS(View2d, "View2d", "View2d", &EngineObject::class_record);

// For example, 2 / 0 gives inf and 0 / 0 gives NaN; both come back as 0.
float finite_ratio(float a, float b) {
    const float q = a / b;
    return std::isfinite(q) ? q : 0.0f;
}

// Only +inf is above FLT_MAX and only -inf is below -FLT_MAX, so finite values pass unchanged.
float saturate_finite(float value) {
    if (std::isnan(value)) return 0.0f;
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return value;
}

Matrix4 ortho_matrix(float l, float r, float b, float t, float n, float f) {
    Matrix4 m;
    m.at(0, 0) = finite_ratio(2.0f, r - l);
    m.at(1, 1) = finite_ratio(2.0f, t - b);
    m.at(2, 2) = finite_ratio(2.0f, f - n);
    m.at(0, 3) = -finite_ratio(r + l, r - l);
    m.at(1, 3) = -finite_ratio(t + b, t - b);
    m.at(2, 3) = -finite_ratio(f + n, f - n);
    return m;
}

// Computed directly with no division. For l=-400, r=400: m(0,0)=400 and m(0,3)=0.
Matrix4 inverse_ortho_matrix(float l, float r, float b, float t, float n, float f) {
    Matrix4 m;
    m.at(0, 0) = (r - l) * 0.5f;
    m.at(1, 1) = (t - b) * 0.5f;
    m.at(2, 2) = (f - n) * 0.5f;
    m.at(0, 3) = (r + l) * 0.5f;
    m.at(1, 3) = (t + b) * 0.5f;
    m.at(2, 3) = (f + n) * 0.5f;
    return m;
}

// For a 1920x1080 screen and an 800x600 rect: sx=2.4 and sy=1.8, so s=1.8. That gives 1440x1080 at
// x=240, y=0. Without g_app the screen counts as 0x0, so s is 0 and the rect shrinks to 0 at
// position 0.
void fit_rect_to_screen(float* x, float* y, float* width, float* height) {
    const float sw = g_app ? static_cast<float>(g_app->screen_width) : 0.0f;
    const float sh = g_app ? static_cast<float>(g_app->screen_height) : 0.0f;
    if (*width > 0.0f && *height > 0.0f) {
        const float sx = finite_ratio(sw, *width);
        const float sy = finite_ratio(sh, *height);
        const float s = sx < sy ? sx : sy;
        *width *= s;
        *height *= s;
    }
    *x = (sw - *width) * 0.5f;
    *y = (sh - *height) * 0.5f;
}

void View2d::set_viewport_size(float width, float height) {
    viewport_width_ = width;
    viewport_height_ = height;
    invalidate_screen_matrices();
}

void View2d::set_viewport_position(float x, float y) {
    viewport_x_ = x;
    viewport_y_ = y;
    invalidate_screen_matrices();
}

// The canvas size feeds the projection and also the default camera point, so both the projection
// and the view matrices are cleared.
void View2d::set_canvas_size(float width, float height) {
    canvas_width_ = width;
    canvas_height_ = height;
    invalidate_projection_and_view();
}

// Once set, the explicit position replaces the canvas-centre default; nothing here clears the flag
// again.
void View2d::set_camera_position(float x, float y) {
    camera_x_ = x;
    camera_y_ = y;
    camera_position_set_ = true;
    invalidate_view();
}

void View2d::set_zoom(float x, float y) {
    zoom_x_ = x;
    zoom_y_ = y;
    invalidate_projection_and_view();
}

void View2d::fit_viewport_to_screen() {
    fit_rect_to_screen(&viewport_x_, &viewport_y_, &viewport_width_, &viewport_height_);
    invalidate_screen_matrices();
}

void View2d::center_viewport_on_screen() {
    const float sw = g_app ? static_cast<float>(g_app->screen_width) : 0.0f;
    const float sh = g_app ? static_cast<float>(g_app->screen_height) : 0.0f;
    viewport_x_ = (sw - viewport_width_) * 0.5f;
    viewport_y_ = (sh - viewport_height_) * 0.5f;
    invalidate_screen_matrices();
}

// The default camera sits at the canvas centre. On an 800x600 canvas it is (400,300). Canvas x 0
// then lands at NDC -1, the viewport's left edge, and canvas y 0 lands at the viewport's top.
void View2d::camera_point(float* x, float* y) const {
    if (camera_position_set_) {
        *x = camera_x_;
        *y = camera_y_;
    } else {
        *x = canvas_width_ * 0.5f;
        *y = canvas_height_ * 0.5f;
    }
}

const Matrix4& View2d::projection() {
    if (!(valid_ & PROJECTION)) {
        // The visible half extent is half the canvas size divided by the zoom. Zoom 2 on an
        // 800-wide canvas gives hw=200, showing 400 canvas units. A zero zoom gives 0.
        const float hw = 0.5f * finite_ratio(canvas_width_, zoom_x_), hh = 0.5f * finite_ratio(canvas_height_, zoom_y_);
        projection_ = ortho_matrix(-hw, hw, -hh, hh, near_plane_, far_plane_);
        valid_ |= PROJECTION;
    }
    return projection_;
}

const Matrix4& View2d::inverse_projection() {
    if (!(valid_ & INVERSE_PROJECTION)) {
        const float hw = 0.5f * finite_ratio(canvas_width_, zoom_x_), hh = 0.5f * finite_ratio(canvas_height_, zoom_y_);
        inverse_projection_ = inverse_ortho_matrix(-hw, hw, -hh, hh, near_plane_, far_plane_);
        valid_ |= INVERSE_PROJECTION;
    }
    return inverse_projection_;
}

const Matrix4& View2d::view() {
    if (!(valid_ & VIEW)) {
        float x, y;
        camera_point(&x, &y);
        view_ = Matrix4::translation(-x, -y, 0.0f);
        valid_ |= VIEW;
    }
    return view_;
}

const Matrix4& View2d::inverse_view() {
    if (!(valid_ & INVERSE_VIEW)) {
        float x, y;
        camera_point(&x, &y);
        inverse_view_ = Matrix4::translation(x, y, 0.0f);
        valid_ |= INVERSE_VIEW;
    }
    return inverse_view_;
}

// For viewport x=100, w=800: sx=0.0025 and m(0,3)=-1.25. Pixel 100 maps to -1 and pixel 900 maps
// to 1.
const Matrix4& View2d::screen_to_ndc() {
    if (!(valid_ & SCREEN_TO_NDC)) {
        const float sx = finite_ratio(2.0f, viewport_width_), sy = finite_ratio(2.0f, viewport_height_);
        Matrix4 m = Matrix4::scale(sx, sy, 1.0f);
        m.at(0, 3) = -1.0f - viewport_x_ * sx;
        m.at(1, 3) = -1.0f - viewport_y_ * sy;
        screen_to_ndc_ = m;
        valid_ |= SCREEN_TO_NDC;
    }
    return screen_to_ndc_;
}

// The exact inverse of screen_to_ndc, built from the viewport directly rather than by inverting.
const Matrix4& View2d::ndc_to_screen() {
    if (!(valid_ & NDC_TO_SCREEN)) {
        Matrix4 m = Matrix4::scale(viewport_width_ * 0.5f, viewport_height_ * 0.5f, 1.0f);
        m.at(0, 3) = viewport_x_ + viewport_width_ * 0.5f;
        m.at(1, 3) = viewport_y_ + viewport_height_ * 0.5f;
        ndc_to_screen_ = m;
        valid_ |= NDC_TO_SCREEN;
    }
    return ndc_to_screen_;
}

// The inverses run in reverse order of canvas_to_screen: pixels to NDC, NDC to camera space, then
// add the camera point.
Vec2 View2d::screen_to_canvas(const Vec2& p) {
    Vec3 q(p.x, p.y, 0.0f);
    q = screen_to_ndc().transform_point(q);
    q = inverse_projection().transform_point(q);
    q = inverse_view().transform_point(q);
    // Infinities from huge inputs are held at ±FLT_MAX, so callers always get finite coordinates.
    return Vec2(saturate_finite(q.x), saturate_finite(q.y));
}

Vec2 View2d::canvas_to_screen(const Vec2& p) {
    Vec3 q(p.x, p.y, 0.0f);
    q = view().transform_point(q);
    q = projection().transform_point(q);
    q = ndc_to_screen().transform_point(q);
    return Vec2(saturate_finite(q.x), saturate_finite(q.y));
}

}  // namespace me
