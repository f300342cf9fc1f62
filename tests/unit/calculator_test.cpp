#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "calculator/calculator.h"
#include "errors/errors.h"

namespace {

class CalculatorArithmeticTest : public ::testing::Test {
 protected:
  void SetUp() override { new_error = 0; }
};

// The whole formula of lines 114 to 160 with a fresh P per row.
float run_formula(float K, float P, float M, float N, float MO) {
  float J = term_in_years(N, MO);
  float rate = rate_per_period(P, M);
  return future_value(K, rate, M, J);
}

TEST_F(CalculatorArithmeticTest, TermInYears) {
  EXPECT_EQ(term_in_years(2, 6), 2.5f);
  EXPECT_EQ(term_in_years(10, 0), 10.0f);
  EXPECT_EQ(term_in_years(0, 6), 0.5f);
  EXPECT_EQ(term_in_years(0, 0), 0.0f);
}

TEST_F(CalculatorArithmeticTest, FutureValueRows) {
  // The exact single-precision results.
  EXPECT_EQ(run_formula(1000, 5, 1, 10, 0), 1628.8939f);
  EXPECT_EQ(run_formula(1000, 5, 12, 10, 0), 1647.0205f);
  EXPECT_EQ(new_error, 0);
}

TEST_F(CalculatorArithmeticTest, ZeroPeriodsGiveTheCapital) {
  // M = 0: the rate becomes infinite or NaN without an error, the exponent
  // is 0, and anything to the power 0 is 1.
  EXPECT_EQ(run_formula(1000, 5, 0, 10, 0), 1000.0f);
  EXPECT_EQ(run_formula(1000, 0, 0, 10, 0), 1000.0f);
  EXPECT_TRUE(std::isinf(rate_per_period(5, 0)));
  EXPECT_TRUE(std::isnan(rate_per_period(0, 0)));
  EXPECT_EQ(run_formula(1000, 5, 12, 0, 0), 1000.0f);
  EXPECT_EQ(new_error, 0);
}

TEST_F(CalculatorArithmeticTest, NegativeBaseWithBrokenExponentRaisesFive) {
  // -300 % per year, one period, half a year: base -2, exponent 0.5.
  float Z = run_formula(1000, -300, 1, 0, 6);
  EXPECT_EQ(new_error, 5);
  EXPECT_EQ(Z, 0.0f);
  // A whole exponent is fine: (-2)^2 * 1000.
  new_error = 0;
  EXPECT_EQ(run_formula(1000, -300, 1, 2, 0), 4000.0f);
  EXPECT_EQ(new_error, 0);
}

TEST_F(CalculatorArithmeticTest, RoundingToCentsAtHalves) {
  struct {
    float in;
    float out;
  } cases[] = {
      {1628.8939f, 1628.89f},
      {1647.0205f, 1647.02f},
      {0.125f, 0.13f},     // exactly 12.5 hundredths rounds up
      {-0.125f, -0.12f},   // floor(-12.5 + 0.5) = -12
      {-0.005f, 0.0f},     // -0.5 hundredths becomes 0
      {2.5f, 2.5f},
      {0.0f, 0.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(round_to_cents(c.in), c.out) << c.in;
  // -0.005 as a single is slightly below -0.005: t = -0.5 exactly in single.
  EXPECT_EQ(-0.005f * 100.0f, -0.5f);
}

TEST(ChainMarkerTest, MarkerDetection) {
  const std::string marker = "(unique-tag:=/@*$+-)chain12a.tmp";
  ASSERT_EQ(marker.size(), 32u);
  EXPECT_TRUE(chain_marker_present(marker));
  EXPECT_TRUE(chain_marker_present("a b " + marker));
  EXPECT_FALSE(chain_marker_present(""));
  EXPECT_FALSE(chain_marker_present("short.tmp"));
  EXPECT_FALSE(chain_marker_present("(unique-tag:=/@*$+-)chain12a.txt"));
  EXPECT_FALSE(chain_marker_present("(unique-tag:=/@*$+-)chaim12a.tmp"));
  EXPECT_FALSE(chain_marker_present("x(unique-tag:=/@*$+-)chain12a.tm"));

  EXPECT_TRUE(chain_marker_safe(marker));
  EXPECT_FALSE(chain_marker_safe("(unique-tag:=/@*$+-)chain/../.tmp"));
  EXPECT_FALSE(chain_marker_safe("(unique-tag:=/@*$+-)chain\\..\\.tmp"));
}

}  // namespace
