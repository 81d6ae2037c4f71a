#include "tools/chart/uTrendFit.h"

#include <array>
#include <cmath>
#include <string>

#include "platform/win32/Exceptions.h"

namespace {

constexpr int kMaxOrder = 2;

// Solves the (order+1)-square system in place by Gaussian elimination with partial pivoting;
// false when it is singular.
bool Solve(std::array<std::array<double, kMaxOrder + 2>, kMaxOrder + 1>& m, int n,
           std::array<double, kMaxOrder + 1>& out) {
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int row = col + 1; row < n; ++row)
      if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
    if (std::fabs(m[pivot][col]) < 1e-12) return false;
    std::swap(m[col], m[pivot]);
    for (int row = 0; row < n; ++row) {
      if (row == col) continue;
      const double f = m[row][col] / m[col][col];
      for (int k = col; k <= n; ++k) m[row][k] -= f * m[col][k];
    }
  }
  for (int i = 0; i < n; ++i) out[i] = m[i][n] / m[i][i];
  return true;
}

}  // namespace

std::vector<double> TTrendFit::Fit(int order, const std::vector<double>& x,
                                   const std::vector<double>& y) {
  if (order < 0 || order > kMaxOrder)
    throw Exception("Trend order " + std::to_string(order) + " is not 0, 1 or 2");
  if (x.size() != y.size()) throw Exception("Trend data: the X and Y arrays differ in length");
  const int n = order + 1;
  if (x.size() < static_cast<std::size_t>(n))
    throw Exception("Not enough points for a trend of order " + std::to_string(order));

  // LBAs reach 1e10 and more: fitting in t = (x - centre) / scale keeps the normal equations
  // well conditioned; the coefficients are turned back into powers of x at the end.
  double lo = x.front(), hi = x.front();
  for (double v : x) lo = std::fmin(lo, v), hi = std::fmax(hi, v);
  const double centre = (lo + hi) / 2;
  const double scale = hi > lo ? (hi - lo) / 2 : 1.0;

  std::array<std::array<double, kMaxOrder + 2>, kMaxOrder + 1> m{};
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = (x[i] - centre) / scale;
    std::array<double, kMaxOrder + 1> powers{1.0, t, t * t};
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) m[r][c] += powers[r] * powers[c];
      m[r][n] += powers[r] * y[i];
    }
  }
  std::array<double, kMaxOrder + 1> a{};
  if (!Solve(m, n, a)) throw Exception("The points fix no trend of order " + std::to_string(order));

  // p(t) = a0 + a1 t + a2 t^2 with t = (x - c) / s.
  const double c = centre, s = scale;
  std::vector<double> result(n);
  result[0] = a[0] - (n > 1 ? a[1] * c / s : 0) + (n > 2 ? a[2] * c * c / (s * s) : 0);
  if (n > 1) result[1] = a[1] / s - (n > 2 ? 2 * a[2] * c / (s * s) : 0);
  if (n > 2) result[2] = a[2] / (s * s);
  return result;
}

double TTrendFit::Value(const std::vector<double>& coefficients, double x) {
  double value = 0;
  for (auto it = coefficients.rbegin(); it != coefficients.rend(); ++it) value = value * x + *it;
  return value;
}
