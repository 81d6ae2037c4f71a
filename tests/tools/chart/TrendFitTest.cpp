/*
 * Tests the least-squares polynomial trend fit: orders 0 to 2 reproduce exact curves sampled at
 * large-drive LBAs, order 0 gives the mean and order 1 the least-squares line, and inputs that fix
 * no curve are refused with fixed messages. Fit returns coefficients with the constant term first,
 * and Value evaluates them at an LBA.
 */
#include "tools/chart/uTrendFit.h"

#include <gtest/gtest.h>

#include "tests/support/FailureOf.h"

namespace {

struct TrendCase {
  int order;
  std::vector<double> expected;  // constant term first
};

// Points taken from each exact curve, at LBAs of a large drive so that scaling matters.
TEST(TrendFit, ReproducesTheCurveThroughItsPoints) {
  const TrendCase cases[] = {
      {0, {80.0}},
      {1, {120.0, -2.5e-8}},
      {2, {130.0, -1e-8, -1.5e-18}},
  };
  for (const TrendCase& c : cases) {
    std::vector<double> x, y;
    for (int i = 0; i < 50; ++i) {
      // X runs from 2e9 to 6.9e9, where x squared is near 1e19, so an unscaled fit would lose
      // precision.
      x.push_back(2e9 + i * 1e8);
      y.push_back(TTrendFit::Value(c.expected, x.back()));
    }
    const std::vector<double> fit = TTrendFit::Fit(c.order, x, y);
    ASSERT_EQ(fit.size(), c.expected.size()) << c.order;
    for (double lba : {x.front(), x[25], x.back()})
      EXPECT_NEAR(TTrendFit::Value(fit, lba), TTrendFit::Value(c.expected, lba), 1e-6) << c.order;
  }
}

TEST(TrendFit, OrderZeroIsTheMeanAndOrderOneTheLeastSquaresLine) {
  // (10 + 20 + 30 + 60) / 4 = 30.
  EXPECT_NEAR(TTrendFit::Fit(0, {1, 2, 3, 4}, {10, 20, 30, 60})[0], 30.0, 1e-9);
  // Points off any line: their least-squares line is y = 1.2 + 1.2x.
  const std::vector<double> line = TTrendFit::Fit(1, {0, 1, 2, 3}, {1, 3, 3, 5});
  EXPECT_NEAR(line[0], 1.2, 1e-9);
  EXPECT_NEAR(line[1], 1.2, 1e-9);
}

TEST(TrendFit, RefusesWhatFixesNoCurve) {
  EXPECT_EQ(FailureOf([] {
              TTrendFit::Fit(3, {1, 2, 3, 4}, {1, 2, 3, 4});
            }),
            "Trend order 3 is not 0, 1 or 2");
  EXPECT_EQ(FailureOf([] {
              // Order 2 has three coefficients, so two points cannot fix them.
              TTrendFit::Fit(2, {1, 2}, {1, 2});
            }),
            "Not enough points for a trend of order 2");
  EXPECT_EQ(FailureOf([] {
              // All X are equal, so a slope cannot be determined even with enough points.
              TTrendFit::Fit(1, {5, 5, 5}, {1, 2, 3});
            }),
            "The points fix no trend of order 1");
  EXPECT_EQ(FailureOf([] {
              // Length mismatch is reported even for order 0.
              TTrendFit::Fit(0, {1, 2}, {1});
            }),
            "Trend data: the X and Y arrays differ in length");
}

}  // namespace
