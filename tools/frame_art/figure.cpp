/*
 * Draws one pose of the figure with cairo, back to front, so that later parts hide the cut ends of
 * earlier ones. The pose's offsets are added to fixed resting coordinates: the torso, neck and
 * arms work in canvas coordinates, while the antenna, ears and screen work in a system that Head
 * moves to the centre of the shell. Outlines are kept as path functions, because cairo's fill,
 * stroke and clip use up the current path and the same contour is needed again for shading,
 * clipping and outlining. Clips and transforms sit between cairo_save and cairo_restore so that
 * they end with the part that set them.
 */
#include "tools/frame_art/figure.h"

#include <cmath>
#include <functional>
#include <numbers>

#include "tools/frame_art/paint.h"

namespace quillora::frame_art {
namespace {

constexpr double kPi = std::numbers::pi;

// Where the figure stands: the vertical centre line and the fixed parts.
constexpr double kCentreX = 146;
// The centres lie 19 either side of kCentreX (146 - 19 and 146 + 19), so moving the figure means
// changing all three together.
constexpr double kBootCentreLeft = 127;
constexpr double kBootCentreRight = 165;
constexpr double kBootTop = 265;
constexpr double kBootBottom = 288;
constexpr double kBootHalfWidth = 17;

// Resting heights, to which bodyDrop is added. The hips at 230 lie above the torso's lower edge,
// 198 + 74 / 2 = 235, so the torso hides the tops of the legs.
constexpr double kHipY = 230;
constexpr double kTorsoCentreY = 198;
constexpr double kTorsoWidth = 90;
constexpr double kTorsoHeight = 74;
constexpr double kShoulderDx = 43;
constexpr double kShoulderY = 178;
constexpr double kNeckTopY = 156;
// Puts the centre of the shell at 156 - 48 = 108 and its lower edge at 108 + 47 = 155, just over
// the neck.
constexpr double kHeadAboveNeck = 48;
constexpr double kHeadWidth = 126;
constexpr double kHeadHeight = 94;
constexpr double kScreenWidth = 98;
constexpr double kScreenHeight = 68;

// Three tones per material, lightest first.
const Material kCasing{Hex(0xFFF9EE), Hex(0xEEE3CF), Hex(0xB5A48C)};
const Material kAccent{Hex(0xFFB772), Hex(0xFF8A3D), Hex(0xC4561C)};
const Material kLimb{Hex(0x9199B5), Hex(0x5D6484), Hex(0x353A52)};
const Material kBoot{Hex(0x7B8BD0), Hex(0x4E5C99), Hex(0x2C3563)};
const Material kGlove{Hex(0xFFFFFF), Hex(0xF1F1F4), Hex(0xB9BBC9)};

const Rgb kScreenCentre = Hex(0x22535F);
const Rgb kScreenEdge = Hex(0x0B1B24);
const Rgb kGlow = Hex(0x84FFF0);
const Rgb kGlowDeep = Hex(0x2FC9C0);
const Rgb kAlarm = Hex(0xFFD257);
const Rgb kBlush = Hex(0xFF7BA6);

// Takes no Pose, so the boots have the same geometry in every frame. main.cpp relies on this: it
// stops if the figure's alpha differs between frames from kShadowTopRow - 1 downwards.
void Boot(cairo_t* cr, double cx, double toeDirection) {
  const double left = cx - kBootHalfWidth;
  const double right = cx + kBootHalfWidth;
  const PathFn shape = [=](cairo_t* c) {
    // A rounded dome with a flat sole and the toe pushed outwards.
    const double toe = 4 * toeDirection;
    cairo_new_sub_path(c);
    // std::min and std::max let the toe move one side only. For the left boot toe is -4, so its
    // left edge goes from 110 to 106 while std::max gives 0 and the right edge stays at 144.
    cairo_move_to(c, left + std::min(toe, 0.0), kBootBottom - 3);
    cairo_curve_to(c, left - 1 + std::min(toe, 0.0), kBootTop + 4, cx - 8, kBootTop, cx, kBootTop);
    cairo_curve_to(c, cx + 8, kBootTop, right + 1 + std::max(toe, 0.0), kBootTop + 4,
                   right + std::max(toe, 0.0), kBootBottom - 3);
    cairo_curve_to(c, right + std::max(toe, 0.0), kBootBottom, right - 2, kBootBottom, right - 4,
                   kBootBottom);
    cairo_line_to(c, left + 4, kBootBottom);
    cairo_curve_to(c, left + 2, kBootBottom, left + std::min(toe, 0.0), kBootBottom,
                   left + std::min(toe, 0.0), kBootBottom - 3);
    cairo_close_path(c);
  };
  ShadeShape(cr, shape, kBoot, 4);
  // The sole, a darker band along the bottom, with a lighter seam above it.
  cairo_save(cr);
  // cairo_save does not set the current path aside, so it is cleared first; anything left in it
  // would become part of the clip.
  cairo_new_path(cr);
  shape(cr);
  cairo_clip(cr);
  // Wider than the boot by 8 on both sides to reach under the pushed-out toe; the clip trims it to
  // the contour.
  cairo_rectangle(cr, left - 8, kBootBottom - 5, 2 * kBootHalfWidth + 16, 6);
  SetColour(cr, Hex(0x262A3D));
  cairo_fill(cr);
  // Spans 6.2 to 4.9 above the bottom edge, overlapping the sole by 0.1 so that no gap shows
  // between the two.
  cairo_rectangle(cr, left - 8, kBootBottom - 6.2, 2 * kBootHalfWidth + 16, 1.3);
  SetColour(cr, kBoot.light, 0.8);
  cairo_fill(cr);
  // Toe cap highlight.
  HighlightSpot(cr, cx - 5 + 3 * toeDirection, kBootTop + 7, 8, 4.5, 0.75);
  cairo_restore(cr);
  // Comes after the restore, because inside the clip anything beyond the contour would be cut off.
  Outline(cr, shape);
  // Laces: two short strokes on the instep.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 1.6);
  SetColour(cr, kOutline, 0.8);
  for (int i = 0; i < 2; ++i) {
    cairo_new_path(cr);
    cairo_move_to(cr, cx - 5, kBootTop + 8 + 4 * i);
    cairo_line_to(cr, cx + 5, kBootTop + 9 + 4 * i);
    cairo_stroke(cr);
  }
}

// Only the hip end follows bodyDrop, so the legs change length while the feet stay put: 271 - 230
// = 41 at rest, 37 with a drop of 4, and 43 with a drop of -2.
void Legs(cairo_t* cr, const Pose& pose) {
  // Straight down from the hips to the boots; the hips rise and sink with the body.
  const double hipY = kHipY + pose.bodyDrop;
  const double footY = kBootTop + 6;
  for (const double footX : {kBootCentreLeft + 1, kBootCentreRight - 1}) {
    // With both ends at the same x, the control points a third and two thirds of the way down make
    // the curve a straight vertical line.
    const double hipX = footX;
    PaintTube(cr,
              {hipX, hipY, hipX + (footX - hipX) / 3, hipY + (footY - hipY) / 3,
               hipX + (footX - hipX) * 2 / 3, hipY + (footY - hipY) * 2 / 3, footX, footY, 13},
              kLimb, 2);
  }
  // The boots go over the tubes, which end 6 below the top of the boot, and so cover their lower
  // ends.
  Boot(cr, kBootCentreLeft, -1);
  Boot(cr, kBootCentreRight, 1);
}

void Torso(cairo_t* cr, const Pose& pose) {
  const double cx = kCentreX + pose.bodyShift;
  const double cy = kTorsoCentreY + pose.bodyDrop;
  // At rest the torso runs from 161 to 235.
  const double top = cy - kTorsoHeight / 2;
  const double bottom = cy + kTorsoHeight / 2;
  const PathFn shape = [=](cairo_t* c) {
    // Narrower at the shoulders than at the hips.
    const double wTop = kTorsoWidth * 0.86 / 2;
    const double wBottom = kTorsoWidth / 2;
    cairo_new_sub_path(c);
    // Runs clockwise from the top centre. The left half repeats the right half's offsets with the
    // sign turned and in reverse order, so a change to one half needs the same change in the other
    // to stay symmetrical.
    cairo_move_to(c, cx, top);
    cairo_curve_to(c, cx + wTop * 0.8, top, cx + wTop, top + 4, cx + wTop + 2, top + 20);
    cairo_curve_to(c, cx + wBottom + 2, bottom - 22, cx + wBottom + 1, bottom, cx + wBottom * 0.55,
                   bottom);
    cairo_line_to(c, cx - wBottom * 0.55, bottom);
    cairo_curve_to(c, cx - wBottom - 1, bottom, cx - wBottom - 2, bottom - 22, cx - wTop - 2,
                   top + 20);
    cairo_curve_to(c, cx - wTop, top + 4, cx - wTop * 0.8, top, cx, top);
    cairo_close_path(c);
  };
  ShadeShape(cr, shape, kCasing, 7);

  cairo_save(cr);
  cairo_new_path(cr);
  shape(cr);
  cairo_clip(cr);
  // Belt: an accent band near the bottom.
  const double beltY = bottom - 14;
  // The bands reach 60 from the centre, while the contour's control points go no further than 45 +
  // 2 = 47, so the clip gives them their ends.
  cairo_rectangle(cr, cx - 60, beltY, 120, 7);
  SetColour(cr, kAccent.base);
  cairo_fill(cr);
  cairo_rectangle(cr, cx - 60, beltY, 120, 2);
  SetColour(cr, kAccent.light);
  cairo_fill(cr);
  cairo_rectangle(cr, cx - 60, beltY + 5.5, 120, 1.5);
  SetColour(cr, kAccent.shade);
  cairo_fill(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, cx - 60, beltY - 0.3);
  cairo_line_to(cr, cx + 60, beltY - 0.3);
  cairo_move_to(cr, cx - 60, beltY + 7.3);
  cairo_line_to(cr, cx + 60, beltY + 7.3);
  cairo_set_line_width(cr, 1.4);
  SetColour(cr, kOutline, 0.85);
  cairo_stroke(cr);
  // Sheen down the left side of the chest.
  HighlightSpot(cr, cx - 26, top + 17, 11, 14, 0.7);
  cairo_restore(cr);

  // Chest panel: a recessed plate with three lamps and a speaker grille.
  const double px = cx - 26;
  const double py = top + 14;
  const PathFn panel = [=](cairo_t* c) { RoundedRectPath(c, px, py, 52, 28, 8); };
  cairo_new_path(cr);
  panel(cr);
  // Both x values are 0, so the colour changes with height alone. Tying the ends to py makes the
  // gradient travel with the plate when the body drops.
  cairo_pattern_t* plate = cairo_pattern_create_linear(0, py, 0, py + 28);
  cairo_pattern_add_color_stop_rgb(plate, 0, 0.16, 0.18, 0.26);
  cairo_pattern_add_color_stop_rgb(plate, 1, 0.27, 0.30, 0.42);
  cairo_set_source(cr, plate);
  cairo_fill(cr);
  // cairo_set_source took its own reference, so this releases only the one held here; without it
  // every call would leak a pattern.
  cairo_pattern_destroy(plate);
  Outline(cr, panel, 2.2);
  const Rgb lamps[] = {Hex(0xFF5468), Hex(0xFFD257), Hex(0x6BEA7C)};
  for (int i = 0; i < 3; ++i) {
    const double lx = px + 11 + 10 * i;
    const double ly = py + 10;
    EllipsePath(cr, lx, ly, 3.6, 3.6);
    SetColour(cr, lamps[i]);
    // Keeps the path, so that the rim is stroked around the same ellipse.
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.2);
    SetColour(cr, kOutline);
    cairo_stroke(cr);
    EllipsePath(cr, lx - 1.1, ly - 1.2, 1.2, 1.0);
    SetColour(cr, Hex(0xFFFFFF), 0.9);
    cairo_fill(cr);
  }
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < 3; ++i) {
    cairo_new_path(cr);
    cairo_move_to(cr, px + 8, py + 18 + 3.2 * i);
    cairo_line_to(cr, px + 44, py + 18 + 3.2 * i);
    cairo_set_line_width(cr, 1.4);
    SetColour(cr, Hex(0x0E1018));
    cairo_stroke(cr);
  }
  // A rivet at each side of the belt.
  for (const double side : {-1.0, 1.0}) {
    // The belt starts 14 above the bottom and is 7 high, so 10.5 is its middle.
    EllipsePath(cr, cx + side * 33, bottom - 10.5, 2.2, 2.2);
    SetColour(cr, kAccent.shade);
    cairo_fill(cr);
  }
  // Last, so that the contour lies over the belt's ends, which the clip cuts right at the edge.
  Outline(cr, shape);
}

void Neck(cairo_t* cr, const Pose& pose) {
  const double cx = kCentreX + pose.bodyShift;
  // Starts 6 above the pivot to tuck under the shell, which Head draws later. headLift moves this
  // end only, so the neck stretches: it is 165 - 150 = 15 high at rest and 17 with a lift of 2.
  const double top = kNeckTopY + pose.bodyDrop - pose.headLift - 6;
  // Reaches 4 into the torso, so no gap opens at the collar; bodyDrop moves both ends alike.
  const double bottom = kTorsoCentreY + pose.bodyDrop - kTorsoHeight / 2 + 4;
  const PathFn shape = [=](cairo_t* c) { cairo_rectangle(c, cx - 12, top, 24, bottom - top); };
  cairo_save(cr);
  cairo_new_path(cr);
  shape(cr);
  cairo_clip(cr);
  cairo_pattern_t* metal = cairo_pattern_create_linear(cx - 12, 0, cx + 12, 0);
  cairo_pattern_add_color_stop_rgb(metal, 0, kLimb.shade.r, kLimb.shade.g, kLimb.shade.b);
  cairo_pattern_add_color_stop_rgb(metal, 0.3, kLimb.light.r, kLimb.light.g, kLimb.light.b);
  cairo_pattern_add_color_stop_rgb(metal, 1, kLimb.shade.r, kLimb.shade.g, kLimb.shade.b);
  cairo_set_source(cr, metal);
  cairo_paint(cr);
  cairo_pattern_destroy(metal);
  // Grooves are spaced from the top and so ride with the head. At rest they fall at 153, 157 and
  // 161; a headLift of 2 gives 151, 155, 159 and a fourth at 163.
  for (double y = top + 3; y < bottom; y += 4) {
    cairo_rectangle(cr, cx - 12, y, 24, 1.3);
    SetColour(cr, kOutline, 0.55);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  Outline(cr, shape, 2.4);
}

// Works in Head's coordinates, where (0, 0) is the centre of the shell and up is negative. At rest
// the stem goes from -45 to -58, and antennaLength raises the tip further.
void Antenna(cairo_t* cr, const Pose& pose) {
  const double baseY = -kHeadHeight / 2 + 2;
  const double tipY = baseY - 13 - pose.antennaLength;
  const double tipX = pose.antennaSway;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_new_path(cr);
  cairo_move_to(cr, 0, baseY);
  // The first control point is straight above the base, so the stem leaves the head upright
  // whatever the sway and bends only towards the tip.
  cairo_curve_to(cr, 0, baseY - 8, tipX * 0.4, tipY + 8, tipX, tipY);
  cairo_set_line_width(cr, 6.4);
  SetColour(cr, kOutline);
  // The same path is stroked twice, wide and dark, then narrow and light, which leaves a border of
  // (6.4 - 2.6) / 2 = 1.9 on both sides.
  cairo_stroke_preserve(cr);
  cairo_set_line_width(cr, 2.6);
  SetColour(cr, kLimb.light);
  cairo_stroke(cr);
  // The socket on the head.
  const PathFn socket = [=](cairo_t* c) { RoundedRectPath(c, -10, baseY - 5, 20, 9, 4); };
  PaintShape(cr, socket, kLimb, 2);
  // The ball.
  const PathFn ball = [=](cairo_t* c) { EllipsePath(c, tipX, tipY - 5, 7.5, 7.5); };
  ShadeShape(cr, ball, kAccent, 3);
  cairo_save(cr);
  cairo_new_path(cr);
  ball(cr);
  cairo_clip(cr);
  EllipsePath(cr, tipX - 2.6, tipY - 7.8, 2.6, 1.9);
  SetColour(cr, Hex(0xFFFFFF), 0.95);
  cairo_fill(cr);
  cairo_restore(cr);
  Outline(cr, ball, 2.6);
}

void Ears(cairo_t* cr) {
  for (const double side : {-1.0, 1.0}) {
    // The ear spans 58 to 74 from the centre. The shell, drawn afterwards, reaches 63 and hides
    // the inner 5.
    const double x = side * (kHeadWidth / 2 + 3);
    const PathFn ear = [=](cairo_t* c) { RoundedRectPath(c, x - 8, -17, 16, 34, 7); };
    PaintShape(cr, ear, kAccent, 3);
    // Grooves across the ear.
    for (int i = 0; i < 3; ++i) {
      cairo_new_path(cr);
      cairo_move_to(cr, x - 6 * side + side * 1, -8 + 8 * i);
      cairo_line_to(cr, x + 6 * side, -8 + 8 * i);
      cairo_set_line_width(cr, 1.4);
      SetColour(cr, kAccent.shade);
      cairo_stroke(cr);
    }
  }
}

// A shape lit on the screen: a soft halo stroked around it, the shape filled in the glow
// colour, then its inner detail drawn clipped to it.
void GlowingShape(cairo_t* cr, const PathFn& shape, const std::function<void()>& innerDetail) {
  cairo_new_path(cr);
  shape(cr);
  cairo_set_line_width(cr, 7);
  SetColour(cr, kGlow, 0.22);
  // The fill that follows covers the inner half of this stroke, leaving a halo 3.5 wide outside
  // the shape.
  cairo_stroke_preserve(cr);
  SetColour(cr, kGlow);
  cairo_fill(cr);
  cairo_save(cr);
  cairo_new_path(cr);
  shape(cr);
  cairo_clip(cr);
  // Called while the clip is set, so the callback must draw on this same context. Colours and line
  // widths it sets are undone by the restore.
  innerDetail();
  cairo_restore(cr);
}

// Draws in Head's coordinates, with the glass from -49 to 49 across and -32 to 36 down. The layers
// build up from bezel to glass, face, scan lines and reflections, so the effects on the glass also
// cover the face.
void ScreenFace(cairo_t* cr, const Pose& pose) {
  const double w = kScreenWidth;
  const double h = kScreenHeight;
  const double x = -w / 2;
  const double y = -h / 2 + 2;
  const PathFn screen = [=](cairo_t* c) { RoundedRectPath(c, x, y, w, h, 16); };

  // Bezel: a recess in the casing around the glass, in shadow at the top and catching the
  // light along its lower lip.
  const PathFn bezel = [=](cairo_t* c) { RoundedRectPath(c, x - 5, y - 5, w + 10, h + 10, 20); };
  // The casing's tones in reverse, dark first and light last, which makes the surface look sunk
  // instead of raised.
  ShadeShape(cr, bezel, {kCasing.shade, Mix(kCasing.shade, kCasing.base, 0.35), kCasing.light}, 4);
  Outline(cr, bezel, 1.6);

  // This clip holds until the outline at the end, so faces and effects may run past the glass.
  cairo_save(cr);
  cairo_new_path(cr);
  screen(cr);
  cairo_clip(cr);
  cairo_pattern_t* glass = cairo_pattern_create_linear(0, y, 0, y + h);
  cairo_pattern_add_color_stop_rgb(glass, 0, kScreenEdge.r, kScreenEdge.g, kScreenEdge.b);
  cairo_pattern_add_color_stop_rgb(glass, 0.55, kScreenCentre.r, kScreenCentre.g, kScreenCentre.b);
  cairo_pattern_add_color_stop_rgb(glass, 1, kScreenEdge.r, kScreenEdge.g, kScreenEdge.b);
  cairo_set_source(cr, glass);
  cairo_paint(cr);
  cairo_pattern_destroy(glass);

  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  switch (pose.face) {
    case Face::kGrin: {
      // Happy closed eyes and a wide open grin.
      for (const double side : {-1.0, 1.0}) {
        cairo_new_path(cr);
        // With y pointing down, cairo's angles grow clockwise. From 1.12 to 1.88 pi the arc passes
        // over the top, which gives an arched, closed eye.
        cairo_arc(cr, side * 21, -6, 8, kPi * 1.12, kPi * 1.88);
        cairo_set_line_width(cr, 9);
        SetColour(cr, kGlow, 0.22);
        cairo_stroke_preserve(cr);
        cairo_set_line_width(cr, 4.6);
        SetColour(cr, kGlow);
        cairo_stroke(cr);
      }
      const PathFn mouth = [](cairo_t* c) {
        cairo_new_sub_path(c);
        cairo_move_to(c, -22, 6);
        cairo_curve_to(c, -10, 9, 10, 9, 22, 6);
        cairo_curve_to(c, 21, 20, 10, 27, 0, 27);
        cairo_curve_to(c, -10, 27, -21, 20, -22, 6);
        cairo_close_path(c);
      };
      // Tongue and the inside of the mouth.
      GlowingShape(cr, mouth, [cr] {
        RoundedRectPath(cr, -17, 10.5, 34, 13, 6);
        SetColour(cr, kGlowDeep);
        cairo_fill(cr);
        // Reaches down to 25 + 6 = 31, past the mouth's lowest point at 27, so the clip leaves a
        // tongue resting on the lower lip.
        EllipsePath(cr, 0, 25, 10, 6);
        SetColour(cr, kBlush);
        cairo_fill(cr);
      });
      for (const double side : {-1.0, 1.0}) {
        EllipsePath(cr, side * 34, 10, 7, 4);
        SetColour(cr, kBlush, 0.45);
        cairo_fill(cr);
      }
      break;
    }
    case Face::kNothing:
      // glitch is read for this face only and serves as an opacity, so it belongs between 0 and 1.
      // At 0 the glass stays dark.
      if (pose.glitch > 0) {
        // The picture switching over: one bright line across the glass.
        cairo_rectangle(cr, x, -3, w, 8);
        SetColour(cr, kGlow, 0.18 * pose.glitch);
        cairo_fill(cr);
        cairo_rectangle(cr, x + 6, 0, w - 12, 2.2);
        SetColour(cr, kGlow, pose.glitch);
        cairo_fill(cr);
        EllipsePath(cr, 0, 1.1, 16, 2.4);
        SetColour(cr, Hex(0xFFFFFF), 0.9 * pose.glitch);
        cairo_fill(cr);
      }
      break;
    case Face::kExclamation: {
      const PathFn bar = [](cairo_t* c) {
        cairo_new_sub_path(c);
        cairo_move_to(c, -7.5, -23);
        cairo_curve_to(c, -7.5, -29, 7.5, -29, 7.5, -23);
        cairo_line_to(c, 3.8, 9);
        cairo_curve_to(c, 3.3, 12.5, -3.3, 12.5, -3.8, 9);
        cairo_close_path(c);
      };
      const PathFn dot = [](cairo_t* c) { EllipsePath(c, 0, 21.5, 5.6, 5.6); };
      for (const PathFn* part : {&bar, &dot}) {
        cairo_new_path(cr);
        (*part)(cr);
        // The same halo and fill as in GlowingShape, but in the alarm colour and with a halo 4.5
        // wide.
        cairo_set_line_width(cr, 9);
        SetColour(cr, kAlarm, 0.22);
        cairo_stroke_preserve(cr);
        SetColour(cr, kAlarm);
        cairo_fill(cr);
      }
      cairo_new_path(cr);
      cairo_move_to(cr, -3.2, -21);
      cairo_line_to(cr, -1.6, 2);
      cairo_set_line_width(cr, 2);
      SetColour(cr, Hex(0xFFFFFF), 0.85);
      cairo_stroke(cr);
      // Alarm ticks at both sides.
      for (const double side : {-1.0, 1.0}) {
        for (int i = 0; i < 2; ++i) {
          // Gives -0.22 and 0.22 radians on the right; adding pi turns the pair to point left. The
          // ticks run from 19 to 28 out from (0, -6).
          const double angle = (-0.22 + 0.44 * i) + (side < 0 ? kPi : 0);
          cairo_new_path(cr);
          cairo_move_to(cr, std::cos(angle) * 19, -6 + std::sin(angle) * 19);
          cairo_line_to(cr, std::cos(angle) * 28, -6 + std::sin(angle) * 28);
          cairo_set_line_width(cr, 3.2);
          SetColour(cr, kAlarm, 0.85);
          cairo_stroke(cr);
        }
      }
      break;
    }
    case Face::kEyes: {
      const double gx = pose.lookX * 8;
      const double gy = pose.lookY * 5;
      // Falls from 1 to 0.15, so a full blink leaves a slit 2 * 12.5 * 0.15 = 3.75 high and the
      // ellipse never shrinks to nothing.
      const double open = 1 - 0.85 * pose.blink;
      for (const double side : {-1.0, 1.0}) {
        const double ex = side * 19 + gx;
        const double ey = -2 + gy;
        const PathFn eye = [=](cairo_t* c) { EllipsePath(c, ex, ey, 8.5, 12.5 * open); };
        // Iris and two glints.
        GlowingShape(cr, eye, [=] {
          // The heights and vertical offsets scale with open, so iris and glints flatten together
          // with the eye.
          EllipsePath(cr, ex + 2.5, ey + 4 * open, 7, 9 * open);
          SetColour(cr, kGlowDeep);
          cairo_fill(cr);
          EllipsePath(cr, ex - 2.6, ey - 4.5 * open, 3.0, 3.6 * open);
          SetColour(cr, Hex(0xFFFFFF));
          cairo_fill(cr);
          EllipsePath(cr, ex + 3.2, ey + 5.5 * open, 1.4, 1.4 * open);
          SetColour(cr, Hex(0xFFFFFF), 0.8);
          cairo_fill(cr);
        });
        // The cheeks ignore the gaze; eyes moving against fixed cheeks make it readable.
        EllipsePath(cr, side * 33, 17, 7, 3.6);
        SetColour(cr, kBlush, 0.4);
        cairo_fill(cr);
      }
      // A small content mouth.
      cairo_new_path(cr);
      // Follows the gaze at half the eyes' distance: with lookX at -1 the eyes move 8 to the left
      // and the mouth 4. Here the arc passes through the bottom, so it smiles.
      cairo_arc(cr, gx * 0.5, 12 + gy * 0.5, 5, kPi * 0.15, kPi * 0.85);
      cairo_set_line_width(cr, 3);
      SetColour(cr, kGlow);
      cairo_stroke(cr);
      break;
    }
  }

  // Scan lines over the whole glass.
  for (double sy = y; sy < y + h; sy += 3) cairo_rectangle(cr, x, sy, w, 1);
  // The loop only adds stripes, 1 high and 3 apart, and this fills them at once. It does not clear
  // the path first, so a face must end with a call that does, such as cairo_fill or cairo_stroke.
  SetColour(cr, Hex(0x000000), 0.16);
  cairo_fill(cr);

  // Reflections: a sheen across the upper left corner and a crisp glint inside it.
  cairo_new_path(cr);
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x + 40, y);
  cairo_line_to(cr, x, y + 40);
  cairo_close_path(cr);
  SetColour(cr, Hex(0xFFFFFF), 0.07);
  cairo_fill(cr);
  cairo_new_path(cr);
  cairo_arc(cr, x + 17, y + 17, 10, kPi * 1.05, kPi * 1.45);
  cairo_set_line_width(cr, 3.2);
  SetColour(cr, Hex(0xFFFFFF), 0.75);
  cairo_stroke(cr);
  EllipsePath(cr, x + 8.8, y + 25, 1.5, 1.5);
  SetColour(cr, Hex(0xFFFFFF), 0.7);
  cairo_fill(cr);
  // Inner shadow along the top of the glass.
  cairo_pattern_t* inner = cairo_pattern_create_linear(0, y, 0, y + 9);
  cairo_pattern_add_color_stop_rgba(inner, 0, 0, 0, 0, 0.35);
  cairo_pattern_add_color_stop_rgba(inner, 1, 0, 0, 0, 0);
  cairo_set_source(cr, inner);
  // Paints the whole clip, but beyond the gradient's end at y + 9 its last, fully transparent
  // colour carries on and changes nothing.
  cairo_paint(cr);
  cairo_pattern_destroy(inner);
  cairo_restore(cr);
  Outline(cr, screen, 2.4);
}

void Head(cairo_t* cr, const Pose& pose) {
  cairo_save(cr);
  const double pivotX = kCentreX + pose.bodyShift;
  const double pivotY = kNeckTopY + pose.bodyDrop - pose.headLift;
  // The three moves put the origin at the shell's centre, (146, 108) at rest. bodyShift and
  // headShift add up: -2 and -3 place it at x = 141. The head slides and is never rotated.
  cairo_translate(cr, pivotX, pivotY);
  cairo_translate(cr, pose.headShift, 0);
  cairo_translate(cr, 0, -kHeadAboveNeck);

  // Antenna and ears come before the shell, which covers the socket's lower part and the inner
  // edges of the ears.
  Antenna(cr, pose);
  Ears(cr);
  const double top = -kHeadHeight / 2;
  const PathFn shell = [=](cairo_t* c) {
    RoundedRectPath(c, -kHeadWidth / 2, top, kHeadWidth, kHeadHeight, 28);
  };
  ShadeShape(cr, shell, kCasing, 7);
  cairo_save(cr);
  cairo_new_path(cr);
  shell(cr);
  cairo_clip(cr);
  HighlightSpot(cr, -kHeadWidth / 2 + 22, top + 13, 18, 8, 0.9);
  // A seam around the bottom of the shell.
  cairo_new_path(cr);
  cairo_move_to(cr, -kHeadWidth / 2, top + kHeadHeight - 9);
  cairo_line_to(cr, kHeadWidth / 2, top + kHeadHeight - 9);
  cairo_set_line_width(cr, 1.3);
  SetColour(cr, kCasing.shade, 0.9);
  cairo_stroke(cr);
  cairo_restore(cr);
  Outline(cr, shell);
  // Screws in the corners of the shell.
  for (const double sx : {-1.0, 1.0}) {
    for (const double sy : {-1.0, 1.0}) {
      const double bx = sx * (kHeadWidth / 2 - 9);
      // The lower screws sit 1 higher than a mirror image would, giving -38 above and 37 below.
      const double by = sy * (kHeadHeight / 2 - 9) + (sy > 0 ? -1 : 0);
      EllipsePath(cr, bx, by, 2.6, 2.6);
      SetColour(cr, kCasing.shade);
      cairo_fill_preserve(cr);
      cairo_set_line_width(cr, 1);
      SetColour(cr, kOutline, 0.7);
      cairo_stroke(cr);
    }
  }
  ScreenFace(cr, pose);
  cairo_restore(cr);
}

// Draws around the wrist as origin, with the thumb towards the body. side must be -1 or 1, since a
// scale of 0 cannot be inverted and puts the context into an error state.
void Hand(cairo_t* cr, double x, double y, double turn, double side) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, turn);
  // The last transform set is the first applied to the points: the mitt is mirrored, then turned,
  // then moved. The turn itself is not mirrored, so a positive value is clockwise for both hands.
  cairo_scale(cr, side, 1);
  const PathFn mitt = [](cairo_t* c) {
    EllipsePath(c, 0, 0, 10.5, 10);
    EllipsePath(c, -8.5, -5, 4.6, 4.2);  // thumb
  };
  // The thumb and mitt as one outline: stroke both, then fill both over the inner strokes.
  cairo_new_path(cr);
  mitt(cr);
  // Double width, because the shading covers the inner half and leaves kOutlineWidth visible
  // outside.
  cairo_set_line_width(cr, 2 * kOutlineWidth);
  SetColour(cr, kOutline);
  cairo_stroke(cr);
  ShadeShape(cr, mitt, kGlove, 3.5);
  cairo_save(cr);
  cairo_new_path(cr);
  mitt(cr);
  cairo_clip(cr);
  HighlightSpot(cr, -3, -4.5, 5, 3.5, 0.95);
  cairo_restore(cr);
  // Finger creases.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < 2; ++i) {
    cairo_new_path(cr);
    cairo_move_to(cr, 3 + 3.4 * i, 3.5);
    cairo_line_to(cr, 4 + 3.4 * i, 8.5);
    cairo_set_line_width(cr, 1.3);
    SetColour(cr, kGlove.shade);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// side mirrors the arm, so a positive handDx points away from the body on both sides. For the
// right arm at rest the shoulder is (189, 178), and offsets of 14 and 50 put the hand at (203,
// 228).
void Arm(cairo_t* cr, const Pose& pose, const ArmPose& arm, double side) {
  const double sx = kCentreX + pose.bodyShift + side * kShoulderDx;
  const double sy = kShoulderY + pose.bodyDrop;
  const double hx = sx + side * arm.handDx;
  const double hy = sy + arm.handDy;
  // The elbow bulges sideways from the straight line, outwards for a positive bend.
  const double mx = (sx + hx) / 2;
  const double my = (sy + hy) / 2;
  // The shoulder-to-hand line turned by 90 degrees. For offsets of 14 and 50 this is (-50, 14),
  // with a length of about 51.9.
  double nx = -(hy - sy);
  double ny = hx - sx;
  const double length = std::hypot(nx, ny);
  // With the hand exactly on the shoulder there is no direction; the normal stays zero and bend
  // has no effect.
  if (length > 0) {
    nx /= length;
    ny /= length;
  }
  // Picks the normal that points outwards: on the right arm (-0.96, 0.27) becomes (0.96, -0.27).
  if (nx * side < 0) {
    nx = -nx;
    ny = -ny;
  }
  const double cx = mx + nx * arm.bend;
  const double cy = my + ny * arm.bend;
  // A quadratic curve passes halfway between the middle of its chord and its control point.
  // Placing that point twice as far out as the elbow makes the arm go through (cx, cy): a bend of
  // 4 needs a control point 8 away. PaintTube gets cubic points, found two thirds of the way from
  // either end to this one.
  const double qx = 2 * cx - mx;
  const double qy = 2 * cy - my;
  PaintTube(cr,
            {sx, sy, sx + (qx - sx) * 2 / 3, sy + (qy - sy) * 2 / 3, hx + (qx - hx) * 2 / 3,
             hy + (qy - hy) * 2 / 3, hx, hy, 11},
            kLimb, 2);
  // Cuff at the wrist.
  const PathFn cuff = [=](cairo_t* c) { EllipsePath(c, hx, hy, 8, 8); };
  PaintShape(cr, cuff, kAccent, 2.5);
  Hand(cr, hx, hy, arm.handTurn, side);
  // Shoulder joint.
  const PathFn joint = [=](cairo_t* c) { EllipsePath(c, sx, sy, 9.5, 9.5); };
  // Painted after the tube to cover its upper end at the shoulder.
  PaintShape(cr, joint, kAccent, 3);
  cairo_save(cr);
  cairo_new_path(cr);
  joint(cr);
  cairo_clip(cr);
  HighlightSpot(cr, sx - 3, sy - 4, 4.5, 3.2, 0.9);
  cairo_restore(cr);
}

}  // namespace

// The arms come last so that a raised hand passes in front of the head. In the first waving pose
// the hand is centred at x = 225 and reaches in to about 214, while the ear extends to 146 + 2 +
// 74 = 222.
void DrawFigure(cairo_t* cr, const Pose& pose) {
  Legs(cr, pose);
  Torso(cr, pose);
  Neck(cr, pose);
  Head(cr, pose);
  Arm(cr, pose, pose.left, -1);
  Arm(cr, pose, pose.right, 1);
}

}  // namespace quillora::frame_art
