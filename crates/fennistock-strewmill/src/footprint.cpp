#include "footprint.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define FENNISTOCK_HAVE_AVX2_KERNEL 1
#endif

namespace fennistock::strewmill::internal {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// One point's contribution; the bounds move only for a coordinate strictly beyond them.
inline void add_xy(BuildingFootprint& f, float vx, float vy, float x, float y, float scale, float sn, float cs) {
  const float sx = vx * scale;
  const float sy = vy * scale;
  const float rx = cs * sx - sn * sy;
  const float ry = sn * sx + cs * sy;
  const float px = x + rx;
  const float py = y + ry;
  if (px < f.min_x) f.min_x = px;
  if (py < f.min_y) f.min_y = py;
  if (px > f.max_x) f.max_x = px;
  if (py > f.max_y) f.max_y = py;
}

inline void add_point(BuildingFootprint& f, const Vector3& v, float x, float y, float scale, float sn,
                      float cs) {
  add_xy(f, v.x, v.y, x, y, scale, sn, cs);
}

constexpr BuildingFootprint kEmpty{kInf, kInf, -kInf, -kInf};

bool has_zero_bound(const BuildingFootprint& f) {
  return f.min_x == 0.0f || f.min_y == 0.0f || f.max_x == 0.0f || f.max_y == 0.0f;
}

// The candidate loops. Each lane performs the scalar operations of add_xy in their order, and
// _mm_min_ps(p, m) (likewise _mm256_min_ps) yields p only when p < m and m for a NaN p: the
// "replace only if less" rule; max likewise. The lanes hold no NaN (they start infinite and NaN
// never enters), so combining them in any order gives the same values.

BuildingFootprint soa_scalar(const float* xs, const float* ys, size_t n, float x, float y, float scale, float sn,
                             float cs) {
  BuildingFootprint f = kEmpty;
  for (size_t i = 0; i < n; ++i) add_xy(f, xs[i], ys[i], x, y, scale, sn, cs);
  return f;
}

BuildingFootprint combine_lanes(const float* lo_x, const float* lo_y, const float* hi_x, const float* hi_y,
                                size_t lanes) {
  BuildingFootprint f = kEmpty;
  for (size_t k = 0; k < lanes; ++k) {
    if (lo_x[k] < f.min_x) f.min_x = lo_x[k];
    if (lo_y[k] < f.min_y) f.min_y = lo_y[k];
    if (hi_x[k] > f.max_x) f.max_x = hi_x[k];
    if (hi_y[k] > f.max_y) f.max_y = hi_y[k];
  }
  return f;
}

#if defined(__SSE2__)
BuildingFootprint soa_sse2(const float* xs, const float* ys, size_t n, float x, float y, float scale, float sn,
                           float cs) {
  const __m128 vscale = _mm_set1_ps(scale);
  const __m128 vcs = _mm_set1_ps(cs);
  const __m128 vsn = _mm_set1_ps(sn);
  const __m128 vx = _mm_set1_ps(x);
  const __m128 vy = _mm_set1_ps(y);
  __m128 lo_x = _mm_set1_ps(kInf), lo_y = lo_x;
  __m128 hi_x = _mm_set1_ps(-kInf), hi_y = hi_x;
  for (size_t i = 0; i < n; i += 4) {
    const __m128 sx = _mm_mul_ps(_mm_loadu_ps(xs + i), vscale);
    const __m128 sy = _mm_mul_ps(_mm_loadu_ps(ys + i), vscale);
    const __m128 px = _mm_add_ps(vx, _mm_sub_ps(_mm_mul_ps(vcs, sx), _mm_mul_ps(vsn, sy)));
    const __m128 py = _mm_add_ps(vy, _mm_add_ps(_mm_mul_ps(vsn, sx), _mm_mul_ps(vcs, sy)));
    lo_x = _mm_min_ps(px, lo_x);
    hi_x = _mm_max_ps(px, hi_x);
    lo_y = _mm_min_ps(py, lo_y);
    hi_y = _mm_max_ps(py, hi_y);
  }
  alignas(16) float out[4][4];
  _mm_store_ps(out[0], lo_x);
  _mm_store_ps(out[1], lo_y);
  _mm_store_ps(out[2], hi_x);
  _mm_store_ps(out[3], hi_y);
  return combine_lanes(out[0], out[1], out[2], out[3], 4);
}
#endif

#if defined(FENNISTOCK_HAVE_AVX2_KERNEL)
// Compiled for AVX2 (not FMA: a fused multiply-add would change the results), run only where the
// processor has it.
__attribute__((target("avx2"))) BuildingFootprint soa_avx2(const float* xs, const float* ys, size_t n, float x,
                                                            float y, float scale, float sn, float cs) {
  const __m256 vscale = _mm256_set1_ps(scale);
  const __m256 vcs = _mm256_set1_ps(cs);
  const __m256 vsn = _mm256_set1_ps(sn);
  const __m256 vx = _mm256_set1_ps(x);
  const __m256 vy = _mm256_set1_ps(y);
  __m256 lo_x = _mm256_set1_ps(kInf), lo_y = lo_x;
  __m256 hi_x = _mm256_set1_ps(-kInf), hi_y = hi_x;
  for (size_t i = 0; i < n; i += 8) {
    const __m256 sx = _mm256_mul_ps(_mm256_loadu_ps(xs + i), vscale);
    const __m256 sy = _mm256_mul_ps(_mm256_loadu_ps(ys + i), vscale);
    const __m256 px = _mm256_add_ps(vx, _mm256_sub_ps(_mm256_mul_ps(vcs, sx), _mm256_mul_ps(vsn, sy)));
    const __m256 py = _mm256_add_ps(vy, _mm256_add_ps(_mm256_mul_ps(vsn, sx), _mm256_mul_ps(vcs, sy)));
    lo_x = _mm256_min_ps(px, lo_x);
    hi_x = _mm256_max_ps(px, hi_x);
    lo_y = _mm256_min_ps(py, lo_y);
    hi_y = _mm256_max_ps(py, hi_y);
  }
  alignas(32) float out[4][8];
  _mm256_store_ps(out[0], lo_x);
  _mm256_store_ps(out[1], lo_y);
  _mm256_store_ps(out[2], hi_x);
  _mm256_store_ps(out[3], hi_y);
  return combine_lanes(out[0], out[1], out[2], out[3], 8);
}
#endif

}  // namespace

bool isa_supported(Isa isa) {
  switch (isa) {
    case Isa::kScalar:
      return true;
    case Isa::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case Isa::kAvx2: {
#if defined(FENNISTOCK_HAVE_AVX2_KERNEL)
      static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
      }();
      return avx2;
#else
      return false;
#endif
    }
  }
  return false;
}

Isa best_isa() {
  static const Isa best = isa_supported(Isa::kAvx2) ? Isa::kAvx2 : isa_supported(Isa::kSse2) ? Isa::kSse2 : Isa::kScalar;
  return best;
}

BuildingFootprint soa_bounds(Isa isa, std::span<const float> xs, std::span<const float> ys, float x, float y,
                             float scale, float sn, float cs) {
  const size_t n = std::min(xs.size(), ys.size());
  switch (isa) {
#if defined(FENNISTOCK_HAVE_AVX2_KERNEL)
    case Isa::kAvx2:
      if (n % 8 == 0) return soa_avx2(xs.data(), ys.data(), n, x, y, scale, sn, cs);
      break;
#endif
#if defined(__SSE2__)
    case Isa::kSse2:
      if (n % 4 == 0) return soa_sse2(xs.data(), ys.data(), n, x, y, scale, sn, cs);
      break;
#endif
    default:
      break;
  }
  return soa_scalar(xs.data(), ys.data(), n, x, y, scale, sn, cs);
}

bool candidates_decide(const PreparedMesh& prepared, float x, float y, float scale, float sn, float cs) {
  if (!prepared.reduced()) return false;
  // With m = max_abs, every point has |vx|, |vy| <= m, and in exact arithmetic
  //   |sx|, |sy| <= m |scale| = a,
  //   |cs * sx|, |sn * sy|, |cs * sx - sn * sy| and |sn * sx + cs * sy| <= a (|cs| + |sn|),
  //   |x + rx|, |y + ry| <= a (|cs| + |sn|) + |x| + |y| = b.
  // Each rounding multiplies a magnitude by at most (1 + 2^-24) or leaves it below the smallest
  // normal, so four roundings keep every value below 1.000001 * max(a, b). Both under 2^100 (far
  // below the largest float, about 2^128) thus keep every operation finite: no infinity and so
  // no NaN, which the monotonicity behind the candidates needs. (a alone matters when a tiny turn
  // would shrink an overflowing product again.) A NaN or infinite input makes a or b NaN or
  // infinite and fails the test.
  const double a = static_cast<double>(prepared.max_abs()) * std::fabs(static_cast<double>(scale));
  const double b = a * (std::fabs(static_cast<double>(cs)) + std::fabs(static_cast<double>(sn))) +
                   std::fabs(static_cast<double>(x)) + std::fabs(static_cast<double>(y));
  return a < 0x1p100 && b < 0x1p100;
}

BuildingFootprint footprint(Isa isa, const PreparedMesh& prepared, std::span<const Vector3> mesh, float x, float y,
                            float scale, float sn, float cs) {
  if (prepared.source_size() != mesh.size() || !candidates_decide(prepared, x, y, scale, sn, cs)) {
    return footprint(mesh, x, y, scale, sn, cs);
  }
  const BuildingFootprint f = soa_bounds(isa, prepared.xs(), prepared.ys(), x, y, scale, sn, cs);
  // A zero bound may be reached by several points with zeros of either sign, of which the
  // mesh's first decides: turn the mesh in its order.
  if (has_zero_bound(f)) return footprint_scalar(mesh, x, y, scale, sn, cs);
  return f;
}

BuildingFootprint footprint(const PreparedMesh& prepared, std::span<const Vector3> mesh, float x, float y,
                            float scale, float sn, float cs) {
  return footprint(best_isa(), prepared, mesh, x, y, scale, sn, cs);
}

BuildingFootprint footprint_scalar(std::span<const Vector3> mesh, float x, float y, float scale, float sn,
                                   float cs) {
  BuildingFootprint f = kEmpty;
  for (const Vector3& v : mesh) add_point(f, v, x, y, scale, sn, cs);
  return f;
}

#if defined(__SSE2__)

BuildingFootprint footprint(std::span<const Vector3> mesh, float x, float y, float scale, float sn,
                            float cs) {
  // Two points per register as (x, y, x, y). Each lane performs the scalar operations exactly:
  //   lane x: cs * sx + (-sn) * sy == cs * sx - sn * sy
  //   lane y: cs * sy + sn * sx    == sn * sx + cs * sy
  // (negation is exact and IEEE addition commutes), then x + rx and y + ry. _mm_min_ps(p, m)
  // yields p only when p < m, and m for a NaN p: the scalar "replace only if less" rule.
  const __m128 vscale = _mm_set1_ps(scale);
  const __m128 vcs = _mm_set1_ps(cs);
  const __m128 vsn = _mm_setr_ps(-sn, sn, -sn, sn);
  const __m128 vpos = _mm_setr_ps(x, y, x, y);
  __m128 lo_a = _mm_set1_ps(kInf), lo_b = lo_a;
  __m128 hi_a = _mm_set1_ps(-kInf), hi_b = hi_a;
  const Vector3* p = mesh.data();
  const size_t n = mesh.size();
  size_t i = 0;
  const auto transform = [&](size_t k) {
    __m128 v = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&p[k].x));
    v = _mm_loadh_pi(v, reinterpret_cast<const __m64*>(&p[k + 1].x));
    const __m128 s = _mm_mul_ps(v, vscale);
    const __m128 swapped = _mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 r = _mm_add_ps(_mm_mul_ps(vcs, s), _mm_mul_ps(vsn, swapped));
    return _mm_add_ps(vpos, r);
  };
  // Two independent accumulators hide the latency of the min/max chains.
  for (; i + 4 <= n; i += 4) {
    const __m128 a = transform(i);
    const __m128 b = transform(i + 2);
    lo_a = _mm_min_ps(a, lo_a);
    hi_a = _mm_max_ps(a, hi_a);
    lo_b = _mm_min_ps(b, lo_b);
    hi_b = _mm_max_ps(b, hi_b);
  }
  if (i + 2 <= n) {
    const __m128 a = transform(i);
    lo_a = _mm_min_ps(a, lo_a);
    hi_a = _mm_max_ps(a, hi_a);
    i += 2;
  }
  // The accumulators hold no NaN (they start infinite and NaN never enters), so combining them
  // in any order gives the same values.
  const __m128 lo2 = _mm_min_ps(lo_a, lo_b);
  const __m128 hi2 = _mm_max_ps(hi_a, hi_b);
  const __m128 lo = _mm_min_ps(lo2, _mm_movehl_ps(lo2, lo2));
  const __m128 hi = _mm_max_ps(hi2, _mm_movehl_ps(hi2, hi2));
  alignas(16) float lo_out[4];
  alignas(16) float hi_out[4];
  _mm_store_ps(lo_out, lo);
  _mm_store_ps(hi_out, hi);
  BuildingFootprint f{lo_out[0], lo_out[1], hi_out[0], hi_out[1]};
  if (i < n) add_point(f, p[i], x, y, scale, sn, cs);
  // Only the sign of a zero bound can depend on the order in which the points were visited (+0
  // and -0 tie); redo such a box one point at a time so the result matches the scalar loop bit
  // for bit.
  if (has_zero_bound(f)) return footprint_scalar(mesh, x, y, scale, sn, cs);
  return f;
}

#else

BuildingFootprint footprint(std::span<const Vector3> mesh, float x, float y, float scale, float sn,
                            float cs) {
  return footprint_scalar(mesh, x, y, scale, sn, cs);
}

#endif

}  // namespace fennistock::strewmill::internal
