// What the renderer draws around and under the elements of a run: 2-D axes, grids and custom
// ticks, the 3-D box, the control-design grids and the root-region image.
#pragma once

#include <cstdint>

#include "mv/mv.h"

namespace mervato {

// 2-D axes, tick labels and grids (render/axes_2d.cpp).
// The line a x + b y = c across the visible range; nothing on a logarithmic or decibel subplot.
void draw_data_line(const Subplot* subplot, double a, double b, double c, const PlotStyle* style,
                    const GraphicsDriver* driver, void* device);
// A line at a data y (x) across the whole frame, and the circle of data radius r about a data
// point. These three leave checking draw_polyline and draw_marker to their callers.
void draw_horizontal_data_line(const Subplot* subplot, double y, const PlotStyle* style,
                               const GraphicsDriver* driver, void* device);
void draw_vertical_data_line(const Subplot* subplot, double x, const PlotStyle* style,
                             const GraphicsDriver* driver, void* device);
void draw_data_circle(const Subplot* subplot, double cx, double cy, double r,
                      const PlotStyle* style, const GraphicsDriver* driver, void* device);
void draw_grid_2d(const Subplot* subplot, const PlotStyle* style, const GraphicsDriver* driver,
                  void* device);
void draw_polar_axes(const Subplot* subplot, const PlotStyle* style, const GraphicsDriver* driver,
                     void* device);
void draw_axes_2d(const Subplot* subplot, const PlotStyle* style, const GraphicsDriver* driver,
                  void* device);
void draw_custom_ticks(const Subplot* subplot, const PlotStyle* style, int32_t axis, int32_t n,
                       const double* major_positions, int32_t m, const double* minor_positions,
                       int32_t text_length, const char* text, const GraphicsDriver* driver,
                       void* device);
// The width of the widest tick label that draw_axes_2d would draw beside a rectangular
// subplot's frame on its y axes (0 for a polar one), and of the widest label of a y axis's
// custom ticks, for the margin that holds them; labels that cannot be wider than `enough` (at
// two character cells a byte) are not measured. Both draw nothing.
double widest_y_label_2d(const Subplot* subplot, double enough, const GraphicsDriver* driver,
                         void* device);
double widest_custom_y_label(const Subplot* subplot, int32_t n, const double* major_positions,
                             int32_t text_length, const char* text, double enough,
                             const GraphicsDriver* driver, void* device);

// The 3-D box, its ticks and labels (render/box_3d.cpp). Limits and, per axis, the limit away
// from the camera (far) and towards it (near); the silhouette as 7 projected points (a hexagon
// of corners, closed), a corner behind the camera taking the projection of its neighbour.
// depths may be null. Both drawing functions draw nothing without draw_polyline.
// draw_box_labels_3d is called under the frame's clip: it draws the labels and titles under the
// subplot's clip instead, kept within the subplot's edges, and pushes the frame's clip again
// before it returns.
void box_silhouette_3d(const Subplot* subplot, double min[3], double max[3], double far[3],
                       double near[3], double xs[7], double ys[7], double depths[7]);
void draw_box_3d(const Subplot* subplot, const PlotStyle* frame_style, const PlotStyle* grid_style,
                 const PlotStyle* box_style, const GraphicsDriver* driver, void* device);
void draw_box_labels_3d(const Subplot* subplot, const PlotStyle* frame_style,
                        const PlotStyle* grid_style, const GraphicsDriver* driver, void* device);

// z-plane, s-plane, Hall and Nichols grids and single grid curves (render/control_grids.cpp).
void draw_zgrid(const Subplot* subplot, int32_t damping_count, int32_t frequency_count,
                const PlotStyle* style, bool full, const GraphicsDriver* driver, void* device);
void draw_sgrid(const Subplot* subplot, int32_t damping_count, int32_t frequency_count,
                const PlotStyle* style, bool full, const GraphicsDriver* driver, void* device);
void draw_hgrid(const Subplot* subplot, const PlotStyle* style, bool full,
                const GraphicsDriver* driver, void* device);
void draw_ngrid(const Subplot* subplot, const PlotStyle* style, bool full,
                const GraphicsDriver* driver, void* device);
void draw_z_natural_frequency_curve(const Subplot* subplot, double wn, const PlotStyle* style,
                                    const GraphicsDriver* driver, void* device);
void draw_z_damping_curve(const Subplot* subplot, double zeta, const PlotStyle* style,
                          const GraphicsDriver* driver, void* device);
void draw_s_natural_frequency_circle(const Subplot* subplot, double wn, const PlotStyle* style,
                                     const GraphicsDriver* driver, void* device);
void draw_s_damping_line(const Subplot* subplot, double zeta, const PlotStyle* style,
                         const GraphicsDriver* driver, void* device);
// The circle of radius 1 about the origin; nothing on logarithmic axes or without draw_marker.
void draw_unit_circle(const Subplot* subplot, const PlotStyle* style, const GraphicsDriver* driver,
                      void* device);
// The Nichols-chart locus of constant closed-loop magnitude m, repeated every 2 pi of phase
// over the visible range (at most five copies).
void draw_nichols_contour(const Subplot* subplot, double m, const PlotStyle* style,
                          const GraphicsDriver* driver, void* device);

// The root-region image of a polynomial with uncertain coefficients (render/root_region.cpp):
// nothing without draw_image, when the scratch is too small or the sampling step degenerate.
// d^2(z): the smallest weighted perturbation of a1 .. an (weights C, n x n) that makes z = x + iy
// a root of the polynomial a0 .. an (highest power first); work holds 2n doubles.
double root_perturbation_distance(const double* coefficients, const double* weights, int32_t n,
                                  double x, double y, double* work);
void draw_root_region_image(const double* coefficients, const double* weights, int32_t n,
                            int32_t m, const double* squared_levels, const uint8_t* colour_bytes,
                            double* scratch, int32_t scratch_capacity, const Subplot* subplot,
                            const GraphicsDriver* driver, void* device);

}  // namespace mervato
