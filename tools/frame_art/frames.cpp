#include "tools/frame_art/frames.h"

namespace quillora::frame_art {
namespace {

constexpr ArmPose kArmDown{14, 50, 4, 0.15};
constexpr ArmPose kArmSwing{19, 47, 6, 0.35};

Pose Standing(Face face) {
  Pose pose;
  pose.face = face;
  pose.left = kArmDown;
  pose.right = kArmDown;
  return pose;
}

}  // namespace

std::array<Pose, kFrameCount> FramePoses() {
  // 1: a grin, at ease.
  const Pose grin = Standing(Face::kGrin);

  // 2: the grin, bobbing down with the arms swinging out.
  Pose bob = Standing(Face::kGrin);
  bob.bodyDrop = 2;
  bob.left = kArmSwing;
  bob.right = kArmSwing;
  bob.antennaSway = -2;

  // 3 and 4: waving with the right arm.
  Pose waveUp = Standing(Face::kGrin);
  waveUp.right = {36, -60, 9, -0.35};
  waveUp.headShift = 2;
  waveUp.antennaSway = -3;
  Pose waveOut = Standing(Face::kGrin);
  waveOut.right = {41, -52, 6, 0.3};
  waveOut.headShift = 3;
  waveOut.bodyShift = 1;
  waveOut.antennaSway = 3;

  // 5 (and 7): the screen goes blank.
  Pose blank = Standing(Face::kNothing);
  blank.bodyDrop = 1;

  // 6: eyes, looking straight out.
  Pose eyes = Standing(Face::kEyes);
  eyes.left = kArmSwing;

  // 8 and 9: looking left, then right.
  Pose lookLeft = Standing(Face::kEyes);
  lookLeft.lookX = -1;
  lookLeft.lookY = 0.2;
  lookLeft.headShift = -3;
  lookLeft.bodyShift = -2;
  lookLeft.antennaSway = 4;
  Pose lookRight = Standing(Face::kEyes);
  lookRight.lookX = 1;
  lookRight.lookY = 0.2;
  lookRight.headShift = 3;
  lookRight.bodyShift = 2;
  lookRight.antennaSway = -4;

  // 10: a crouch as the picture switches over.
  Pose crouch = Standing(Face::kNothing);
  crouch.glitch = 1;
  crouch.bodyDrop = 4;
  crouch.left = {9, 46, 2, 0.0};
  crouch.right = {9, 46, 2, 0.0};

  // 11 (and 13): alarm, arms flung up.
  Pose alarm = Standing(Face::kExclamation);
  alarm.bodyDrop = -2;
  alarm.headLift = 2;
  alarm.antennaLength = 1;
  alarm.left = {42, -52, 10, 0.5};
  alarm.right = {43, -52, 10, 0.5};

  // 12 (and 14): eyes again, looking up.
  Pose lookUp = Standing(Face::kEyes);
  lookUp.lookX = 0.3;
  lookUp.lookY = -0.7;
  lookUp.headShift = -1;
  lookUp.right = kArmSwing;

  return {grin,     bob,       waveUp, waveOut, blank,  eyes,  blank,
          lookLeft, lookRight, crouch, alarm,   lookUp, alarm, lookUp};
}

}  // namespace quillora::frame_art
