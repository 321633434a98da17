// Sine, cosine, tangent and the inverse functions, computed in double precision from additions,
// multiplications, divisions and square roots only, each evaluated in a fixed order. IEEE 754
// rounds those exactly, so every architecture and C library gives the same float; the double
// result is rounded to float once, which gives the nearest float but in rare ties.
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "core/maths/maths.h"

namespace {

// pi/2 in three parts; the first two have 33 significant bits, so that k times each is exact
// while |k| < 2^20 (angles up to about 1.6 million radians reduce without loss).
constexpr double kPio2Hi = 0x1.921fb544p+0;
constexpr double kPio2Mid = 0x1.0b4611a6p-34;
constexpr double kPio2Lo = 0x1.3198a2e037073p-69;
constexpr double kPio2 = 0x1.921fb54442d18p+0;
constexpr double kPiDouble = 0x1.921fb54442d18p+1;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kPio4 = 0x1.921fb54442d18p-1;

// Coefficients of an alternating series: c[i] = sign (-1)^i / f(first + 2 i), f the factorial
// or the number itself.
template <size_t N>
constexpr std::array<double, N> alternating(int first, double sign, bool factorial) {
    std::array<double, N> c{};
    for (size_t i = 0; i < N; ++i) {
        const int n = first + 2 * static_cast<int>(i);
        double d = n;
        if (factorial) {
            d = 1.0;
            for (int k = 2; k <= n; ++k) {
                d *= k;
            }
        }
        c[i] = (i % 2 == 0 ? sign : -sign) / d;
    }
    return c;
}

// sin r = r + r z (-1/3! + z (1/5! - ...)) with z = r^2, to r^19: the remainder is below 1e-21
// for |r| <= pi/4.
constexpr auto kSinSeries = alternating<9>(3, -1.0, true);
// cos r = 1 + z (-1/2 + z (1/4! - ...)), to r^20.
constexpr auto kCosSeries = alternating<9>(4, 1.0, true);
// atan t = t + t z (-1/3 + z (1/5 - ...)), to t^25, for t <= tan(pi/16).
constexpr auto kAtanSeries = alternating<12>(3, -1.0, false);

template <size_t N, size_t... I>
double hornerSteps(double z, const std::array<double, N>& c, std::index_sequence<I...>) {
    double p = c[N - 1];
    ((p = c[N - 2 - I] + z * p), ...);
    return p;
}

// c[0] + z (c[1] + z (c[2] + ...)), always in this order; written out step by step, as a
// loop here is not unrolled and its counting costs as much as the sums.
template <size_t N>
double horner(double z, const std::array<double, N>& c) {
    return hornerSteps(z, c, std::make_index_sequence<N - 1>{});
}

// Two doubles stepped together: each lane is rounded exactly as its own scalar sum would be
// (IEEE 754 lanes, and contraction is off for vector code too), so the pair gives the same bits.
using Double2 = double __attribute__((vector_size(16)));

// The sine and cosine series side by side, lane 0 the sine's.
constexpr std::array<Double2, 9> pairSeries() {
    std::array<Double2, 9> c{};
    for (size_t i = 0; i < c.size(); ++i) {
        c[i] = Double2{kSinSeries[i], kCosSeries[i]};
    }
    return c;
}
constexpr auto kSinCosSeries = pairSeries();

template <size_t... I>
Double2 hornerPairSteps(Double2 z, std::index_sequence<I...>) {
    constexpr size_t N = kSinCosSeries.size();
    Double2 p = kSinCosSeries[N - 1];
    ((p = kSinCosSeries[N - 2 - I] + z * p), ...);
    return p;
}

struct SinCos {
    double s;
    double c;
};

// sin r = r + r z S(z) and cos r = 1 + z (-1/2 + z C(z)), z = r^2, both series in one pass.
SinCos sinCosKernel(double r) {
    const double z = r * r;
    const Double2 p = hornerPairSteps(Double2{z, z}, std::make_index_sequence<8>{});
    return {r + r * (z * p[0]), 1.0 + z * (-0.5 + z * p[1])};
}

struct Reduced {
    double r;         // in [-pi/4, pi/4] (a hair beyond at the edges)
    int32_t quadrant; // the angle is r + quadrant * pi/2, modulo 2 pi
};

double reducedBy(double a, double k) {
    return ((a - k * kPio2Hi) - k * kPio2Mid) - k * kPio2Lo;
}

// Only for finite angles beyond pi/4. Below 2^52 the whole number of quarter turns k is found by
// the integer conversion (one instruction where floor is a call or a long sequence), exactly,
// and its low two bits come with it.
Reduced reduce(double a) {
    const double v = a * kTwoOverPi + 0.5;
    if (std::fabs(v) < 0x1p52) {
        int64_t whole = static_cast<int64_t>(v);
        double k = static_cast<double>(whole);
        if (k > v) {
            k -= 1.0;
            whole -= 1;
        }
        return {reducedBy(a, k), static_cast<int32_t>(whole & 3)};
    }
    // From 2^52 up every double is whole already; below 2^62 the low two bits of k are the
    // quadrant, also when it is negative.
    const double k = v;
    if (std::fabs(k) < 0x1p62) {
        return {reducedBy(a, k), static_cast<int32_t>(static_cast<int64_t>(k) & 3)};
    }
    double q = std::fmod(k, 4.0);
    if (q < 0.0) {
        q += 4.0;
    }
    return {reducedBy(a, k), static_cast<int32_t>(q)};
}

[[gnu::always_inline]] inline SinCos sinCosOf(float a) {
    const double x = a;
    if (std::fabs(x) <= kPio4) {
        if (x == 0.0) {
            return {x, 1.0}; // keeps the sign of a zero, as the C library does
        }
        return sinCosKernel(x);
    }
    if (!std::isfinite(x)) {
        const double nan = x - x;
        return {nan, nan};
    }
    const Reduced red = reduce(x);
    const auto [s, c] = sinCosKernel(red.r);
    switch (red.quadrant) {
    case 0:
        return {s, c};
    case 1:
        return {c, -s};
    case 2:
        return {-s, -c};
    default:
        return {-c, s};
    }
}

// atan t for 0 <= t <= 1: the angle halved twice (atan t = 2 atan(t / (1 + sqrt(1 + t^2)))),
// which leaves t <= tan(pi/16), then the series.
double atanKernel(double t) {
    t = t / (1.0 + std::sqrt(1.0 + t * t));
    t = t / (1.0 + std::sqrt(1.0 + t * t));
    const double z = t * t;
    return 4.0 * (t + t * (z * horner(z, kAtanSeries)));
}

// atan2 with the C library's signs and special cases.
double atan2Double(double y, double x) {
    if (std::isnan(x) || std::isnan(y)) {
        return x + y;
    }
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    double a;
    if (ay == 0.0) {
        a = 0.0;
    } else if (std::isinf(ax) && std::isinf(ay)) {
        a = kPio4;
    } else if (ay <= ax) {
        a = atanKernel(ay / ax);
    } else {
        a = kPio2 - atanKernel(ax / ay);
    }
    if (std::signbit(x)) {
        a = kPiDouble - a;
    }
    return std::signbit(y) ? -a : a;
}

} // namespace

float floatSin(float a) {
    return static_cast<float>(sinCosOf(a).s);
}

float floatCos(float a) {
    return static_cast<float>(sinCosOf(a).c);
}

void floatSinCos(float a, float* sine, float* cosine) {
    const SinCos sc = sinCosOf(a);
    *sine = static_cast<float>(sc.s);
    *cosine = static_cast<float>(sc.c);
}

float floatTan(float a) {
    const SinCos sc = sinCosOf(a);
    return static_cast<float>(sc.s / sc.c);
}

float floatAtan2(float y, float x) {
    return static_cast<float>(atan2Double(y, x));
}

float floatAtan(float a) {
    return static_cast<float>(atan2Double(a, 1.0));
}

float floatAcos(float a) {
    const double x = a;
    if (!(std::fabs(x) <= 1.0)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    // (1 - x)(1 + x) is exact for a float x.
    return static_cast<float>(atan2Double(std::sqrt((1.0 - x) * (1.0 + x)), x));
}
