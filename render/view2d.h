// A 2D view: maps a canvas (the game's virtual resolution) onto a rectangle
// of the window. Scenes, clips and widget layers render through one, and
// scripts convert pointer positions with it.
#pragma once
#include "core/math.h"
#include "core/object.h"

namespace me {

// Orthographic projection and its inverse (the z scale is +2/(f-n)).
Matrix4 ortho_matrix(float left, float right, float bottom, float top, float near_plane, float far_plane);
Matrix4 inverse_ortho_matrix(float left, float right, float bottom, float top, float near_plane, float far_plane);

class View2d : public EngineObject {
    ME_DECLARE_CLASS()
public:
    // Viewport in window pixels, y from the top.
    float viewport_x() const { return viewport_x_; }
    float viewport_y() const { return viewport_y_; }
    float viewport_width() const { return viewport_width_; }
    float viewport_height() const { return viewport_height_; }
    float canvas_width() const { return canvas_width_; }
    float canvas_height() const { return canvas_height_; }

    // Each setter invalidates the cached matrices that depend on what it sets.
    void set_viewport_size(float width, float height);
    void set_viewport_position(float x, float y);
    void set_canvas_size(float width, float height);
    void set_camera_position(float x, float y);
    void set_zoom(float x, float y);
    // Scales the viewport to fill the screen (keeping its aspect) and centres it.
    void fit_viewport_to_screen();
    // Centres the viewport on the screen with its current size.
    void center_viewport_on_screen();

    Vec2 screen_to_canvas(const Vec2& p);
    Vec2 canvas_to_screen(const Vec2& p);

    // The matrices, recomputed on use after a change.
    const Matrix4& projection();
    const Matrix4& inverse_projection();
    const Matrix4& view();
    const Matrix4& inverse_view();
    const Matrix4& screen_to_ndc();
    const Matrix4& ndc_to_screen();

private:
    void invalidate_screen_matrices() { valid_ &= ~(SCREEN_TO_NDC | NDC_TO_SCREEN); }
    void invalidate_projection_and_view() { valid_ &= ~(PROJECTION | INVERSE_PROJECTION | VIEW | INVERSE_VIEW); }
    void invalidate_view() { valid_ &= ~(VIEW | INVERSE_VIEW); }

    enum CachedMatrix : unsigned {
        PROJECTION = 1,
        INVERSE_PROJECTION = 2,
        VIEW = 4,
        INVERSE_VIEW = 8,
        SCREEN_TO_NDC = 16,
        NDC_TO_SCREEN = 32,
    };
    void camera_point(float* x, float* y) const;

    float viewport_x_ = 0.0f, viewport_y_ = 0.0f, viewport_width_ = 0.0f, viewport_height_ = 0.0f;
    float canvas_width_ = 0.0f, canvas_height_ = 0.0f;
    bool camera_position_set_ = false;
    float camera_x_ = 0.0f, camera_y_ = 0.0f;
    float zoom_x_ = 1.0f, zoom_y_ = 1.0f;
    float near_plane_ = -1.0f, far_plane_ = 1.0f;
    unsigned valid_ = 0;
    Matrix4 projection_, inverse_projection_, view_, inverse_view_, screen_to_ndc_, ndc_to_screen_;
};

// a / b, or 0 when the quotient is not a finite number (a zero or
// non-finite size, zoom or distance), so that degenerate views give finite
// matrices instead of inf or NaN.
float finite_ratio(float a, float b);
// NaN as 0, infinities held at the largest finite floats.
float saturate_finite(float value);

// Scales (w, h) by the largest factor that fits the screen and centres the
// rectangle; sizes that are not positive are only centred.
void fit_rect_to_screen(float* x, float* y, float* width, float* height);

}  // namespace me
