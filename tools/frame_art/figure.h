#pragma once
// The figure: a small robot whose face is a screen. Its feet and legs below the knee are
// the same in every pose, so the ground shadow around them is the same in every frame.

#include <cairo.h>

namespace quillora::frame_art {

enum class Face { kGrin, kNothing, kExclamation, kEyes };

// Where one arm's hand is, relative to its shoulder, and how the arm bends on the way.
struct ArmPose {
  double handDx = 0;
  double handDy = 0;
  double bend = 0;      // sideways bulge of the elbow, in pixels; positive bends outwards
  double handTurn = 0;  // radians
};

struct Pose {
  Face face = Face::kGrin;
  double bodyDrop = 0;       // the upper body sinks by this many pixels (a bob); negative rises
  double bodyShift = 0;      // the upper body moves sideways
  double headShift = 0;      // the head leans sideways from the neck by this many pixels
  double headLift = 0;       // the head rises from the neck by this many pixels
  double antennaLength = 0;  // extra length of the antenna stem
  double antennaSway = 0;    // sideways lean of the antenna tip, in pixels
  double lookX = 0;          // eyes: gaze, -1 (left) to 1 (right)
  double lookY = 0;          // eyes: gaze, -1 (up) to 1 (down)
  double blink = 0;          // eyes: 0 open, 1 shut
  ArmPose left;              // the figure's right side as seen: its left arm is on our left
  ArmPose right;
  double glitch = 0;  // nothing: a bright band across the screen, 0 for none
};

void DrawFigure(cairo_t* cr, const Pose& pose);

}  // namespace quillora::frame_art
