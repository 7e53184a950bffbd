// Adversarial numbers and meshes for the footprint tests: NaN, infinities, signed zeros,
// denormals, huge values, ties and exact duplicates, mixed with ordinary models.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "fennistock/common/math.h"

namespace fennistock::strewmill::testing_support {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

// A value from the awkward corners of float, or now and then an ordinary one.
inline float special_float(std::mt19937& rng) {
  static const float kSpecial[] = {
      kNaN, -kNaN, kInf, -kInf, 0.0f, -0.0f,
      std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
      std::numeric_limits<float>::min(), std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
      3e38f, -3e38f, 1e20f, -1e20f, 1e-30f, 1.0f, -1.0f, 0.5f, 192.0f,
  };
  if (rng() % 3 == 0) return std::uniform_real_distribution<float>(-50.0f, 250.0f)(rng);
  return kSpecial[rng() % std::size(kSpecial)];
}

// One mesh of one of several kinds, from a few points to a few hundred.
inline std::vector<Vector3> adversarial_mesh(std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(0, 1);
  std::vector<Vector3> mesh;
  const auto disc = [&](size_t n, float radius) {
    for (size_t i = 0; i < n; ++i) {
      const float a = 6.2831853f * unit(rng);
      const float r = radius * std::sqrt(unit(rng));
      mesh.push_back({r * std::cos(a), r * std::sin(a), unit(rng)});
    }
  };
  switch (rng() % 6) {
    case 0:  // an ordinary model: one or more discs of points
      for (uint32_t parts = 1 + rng() % 3; parts > 0; --parts) disc(1 + rng() % 300, 0.2f + 4 * unit(rng));
      break;
    case 1: {  // a small integer lattice: many equal coordinates, duplicates, zeros of both signs
      const size_t n = rng() % 60;
      for (size_t i = 0; i < n; ++i) {
        const auto coord = [&] {
          const float v = static_cast<float>(static_cast<int>(rng() % 5) - 2);
          return v == 0 && rng() % 2 ? -0.0f : v;
        };
        mesh.push_back({coord(), coord(), 0});
      }
      break;
    }
    case 2:  // anything at all
      for (size_t n = rng() % 12; n > 0; --n) mesh.push_back({special_float(rng), special_float(rng), special_float(rng)});
      break;
    case 3:  // an ordinary model with a few awkward points among its own
      disc(1 + rng() % 200, 2);
      for (size_t n = 1 + rng() % 3; n > 0; --n) {
        mesh.insert(mesh.begin() + static_cast<std::ptrdiff_t>(rng() % (mesh.size() + 1)),
                    Vector3{rng() % 2 ? special_float(rng) : 1.0f, special_float(rng), 0});
      }
      break;
    case 4: {  // points on a line, and its mirror: ties in x or in y throughout
      const float c = rng() % 2 ? 0.0f : unit(rng);
      for (size_t n = rng() % 40; n > 0; --n) {
        const float t = 4 * unit(rng) - 2;
        mesh.push_back(rng() % 2 ? Vector3{c, t, 0} : Vector3{t, -c, 0});
      }
      break;
    }
    default:  // huge and tiny models
      disc(1 + rng() % 50, rng() % 2 ? 1e30f : 1e-38f);
      break;
  }
  return mesh;
}

}  // namespace fennistock::strewmill::testing_support
