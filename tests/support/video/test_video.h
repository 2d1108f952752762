#pragma once

#include <string>

#include "common/base/block.h"
#include "common/base/result_code.h"
#include "common/base/video_format.h"

namespace quarvel {

// A rectangle of the scene, in fractions of its width and height.
struct SceneView {
  double left = 0;
  double top = 0;
  double width = 1;
  double height = 1;
};

// A synthetic clip: a textured background that pans by fractions of a sample, objects that move across it, and noise.
// Every size, depth and rate shows the same scene, so several clips can be the layers of one stream.
// The samples are the same on every machine.
struct TestVideo {
  VideoFormat format{176, 144};
  int frames = 1;
  int step = 1;             // instants from one frame to the next
  bool interlaced = false;  // the bottom field is half a step later
  bool fade = false;        // in from dark
  bool graded = false;      // a steep tone curve, which no shift of the samples can imitate
  double noise = 1;         // amplitude, in steps of 8-bit video
  double rise = 0;          // of the whole scene, in its heights for each instant
  SceneView view;

  void render(int frame, Planes target) const;
  ResultCode writeFile(const std::string& name) const;
};

}  // namespace quarvel
