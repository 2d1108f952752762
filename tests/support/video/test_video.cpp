/*
 * Renders the clip by evaluating a scene at the position and instant of each sample. render turns
 * samples into fractions of the scene, sceneAt finds the object or background there, and
 * applyEffects changes the tone before noise and clipping. Nothing is carried from frame to frame,
 * so a frame depends on its number and the settings alone.
 */
#include "tests/support/video/test_video.h"

#include <cmath>
#include <cstdint>

#include "common/io/yuv_file.h"
#include "common/picture/picture.h"

namespace quarvel {
namespace {

// An even spread over -1..1.
double randomAt(int x, int y, int seed) {
  // A hash in unsigned arithmetic, whose wraparound is well defined, so equal arguments give equal
  // values without any stored state.
  uint32_t bits = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^
                  static_cast<uint32_t>(seed) * 0xC2B2AE3Du;
  bits = (bits ^ bits >> 15) * 0x2C1B3C6Du;
  bits = (bits ^ bits >> 13) * 0x297A2D39u;
  // The upper 16 bits, 0 to 65535, map 0 to -1 and 32768 to 0; 1 itself is not reached.
  return (bits >> 16) / 32768.0 - 1;
}

// The slope is zero at both ends, so neighbouring cells of hills join without a crease. A share of
// 0.25 gives about 0.16 of the way.
double mix(double from, double to, double share) { return from + (to - from) * share * share * (3 - 2 * share); }

// Smooth hills about 1 / `cells` of the scene apart.
double hills(double u, double v, int cells, int seed) {
  // Adding 4 keeps slightly negative positions above zero, where the cast rounds down. For u =
  // -0.1 and 5 cells, x is 19.5: column 19, halfway to column 20.
  const double x = (u + 4) * cells, y = (v + 4) * cells;
  const int column = static_cast<int>(x), row = static_cast<int>(y);
  const auto along = [&](int at) {
    return mix(randomAt(column, at, seed), randomAt(column + 1, at, seed), x - column);
  };
  return mix(along(row), along(row + 1), y - row);
}

double texture(double u, double v, int plane, int seed, bool sharp) {
  if (plane != kLuma) return 0.12 * hills(u, v, 5, seed + plane) + 0.03 * hills(u, v, 14, seed + plane);
  return 0.2 * hills(u, v, 4, seed) + 0.1 * hills(u, v, 13, seed) + 0.05 * hills(u, v, 37, seed) +
         (sharp ? 0.04 * hills(u, v, 110, seed) : 0);
}

// Goes from 0 to 1 and back, again and again.
double bounce(double way) { return std::abs(way - 2 * std::floor(way / 2 + 0.5)); }

struct SceneObject {
  double u, v;
  double speedU, speedV;  // for each instant
  double radius;
  double brightness;
  bool round;
};

using SceneObjects = std::array<SceneObject, 3>;

// Computed from the start for any time. At time 40 the first object's u would be 1.04, which
// bounce turns into 0.96.
SceneObjects placeObjects(double time) {
  SceneObjects objects = {{
      {0.2, 0.3, 0.021, 0.008, 0.14, 0.62, true},
      {0.8, 0.7, -0.013, -0.017, 0.12, 0.38, false},
      {0.5, 0.9, 0.037, -0.003, 0.07, 0.55, true},
  }};
  for (SceneObject& object : objects) {
    object.u = bounce(object.u + object.speedU * time);
    object.v = bounce(object.v + object.speedV * time);
  }
  return objects;
}

// From 0 to 1.
double sceneAt(double u, double v, int plane, double time, const SceneObjects& objects, bool sharp) {
  int seed = 0;
  for (const SceneObject& object : objects) {
    // Steps of kPlanes leave each object its own seeds for all planes; the background keeps 0.
    seed += kPlanes;
    const double du = u - object.u, dv = v - object.v;
    // This is the whole test for a square object and a quick rejection for a round one. The first
    // object that matches hides those after it.
    if (std::max(std::abs(du), std::abs(dv)) > object.radius) continue;
    if (object.round && du * du + dv * dv > object.radius * object.radius) continue;
    // Distances from the centre are passed, so the texture travels with the object.
    return (plane == kLuma ? object.brightness : 0.5) + texture(du, dv, plane, seed, sharp);
  }
  return 0.5 + texture(u + 0.0047 * time, v + 0.0019 * time, plane, 0, sharp);
}

double applyEffects(const TestVideo& video, double value, int plane, double time) {
  if (video.graded) value = mix(0, 1, value);
  if (!video.fade) return value;
  // Chroma fades to its neutral middle. The factor starts at 0.3 and reaches 1 at time 16.8.
  const double black = plane == kLuma ? 0 : 0.5;
  return black + (value - black) * std::min(1.0, 0.3 + time / 24);
}

}  // namespace

void TestVideo::render(int frame, Planes target) const {
  const bool sharp = format.width / view.width > 160;  // in smaller pictures the finest detail would alias
  for (int plane = 0; plane < kPlanes; plane++) {
    const int width = format.planeWidth(plane), height = format.planeHeight(plane);
    const int scale = 1 << (format.bitDepth(plane) - 8);
    for (int y = 0; y < height; y++) {
      // Odd rows lie half a step later when interlaced. Frame 3 with step 2 shows instant 6, as
      // frame 6 does with step 1.
      const double time = step * (frame + (interlaced && y % 2 ? 0.5 : 0));
      const SceneObjects objects = placeObjects(time);
      // The 0.5 takes the centre of a sample, so that pictures of different sizes line up.
      const double v = view.top + rise * time + view.height * (y + 0.5) / height;
      for (int x = 0; x < width; x++) {
        const double u = view.left + view.width * (x + 0.5) / width;
        const double value = applyEffects(*this, sceneAt(u, v, plane, time, objects, sharp), plane, time);
        const double sample = (256 * value + noise * randomAt(x, y, kPlanes * frame * step + plane + 99)) * scale;
        // Clipping comes before the cast: a value of 1 gives 256 at 8 bits, which would not fit
        // the range.
        target[plane].at(x, y) = static_cast<Sample>(clip3<double>(0, format.maxSample(plane), sample));
      }
    }
  }
}

ResultCode TestVideo::writeFile(const std::string& name) const {
  YuvFileWriter file;
  TRY(file.open(name));
  // One picture serves all frames, as render overwrites every sample.
  Picture picture(format);
  for (int frame = 0; frame < frames; frame++) {
    render(frame, picture.getPlanes());
    TRY(file.writeFrame(picture.getPlanes(), format));
  }
  return file.close();
}

}  // namespace quarvel
