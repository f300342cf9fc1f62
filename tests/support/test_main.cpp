// The main of the window and headless tests. A fatal failure (ASSERT_*) in
// a helper ends the whole test, not only the helper: a test whose program
// did not start must not go on to type into no window and read no pixels.
// GoogleTest takes the exception as the failure it already reported.
#include <gtest/gtest.h>

namespace {

class end_test_on_fatal_failure : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.type() == ::testing::TestPartResult::kFatalFailure)
      throw ::testing::AssertionException(result);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new end_test_on_fatal_failure);
  return RUN_ALL_TESTS();
}
