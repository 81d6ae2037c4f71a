// TTrendFit: the least-squares polynomial of order 0, 1 or 2 through a chart's points; it
// stands where an outside math server did the fit.
#pragma once

#include <vector>

class TTrendFit {
 public:
  // Coefficients with the constant term first (c[0] + c[1]*x + c[2]*x*x). Raises Exception for
  // an order outside 0..2, arrays of different lengths, fewer points than coefficients, or
  // points that fix no unique curve (all at one X for order 1 or 2).
  static std::vector<double> Fit(int order, const std::vector<double>& x,
                                 const std::vector<double>& y);
  // The polynomial's value at x.
  static double Value(const std::vector<double>& coefficients, double x);
};
