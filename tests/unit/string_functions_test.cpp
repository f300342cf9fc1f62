// String functions: results, and who owns what afterwards. Each case runs
// on the three kinds of argument: a variable (left alone), an owning
// temporary (changed in place) and a readonly temporary (consumed).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "errors/errors.h"
#include "strings/rt_string.h"
#include "strings/string_store_view.h"

namespace {

// Copies by the stored length, so a zero byte inside the string does not cut the comparison short,
// and the copy outlives the descriptor.
std::string text(const rt_string* s) {
  return std::string(s->chars, static_cast<size_t>(s->length));
}

class StringFunctions : public ::testing::Test {
 protected:
  // The mark is taken last, once the stores are set up, so that releasing down to it in a test
  // drops the temporaries made since then and nothing from start-up.
  void SetUp() override {
    string_store_set_failure_hook(nullptr);
    string_store_startup();
    low_memory_startup();
    permanent_strings_startup();
    new_error.store(0);
    mark = temporary_mark();
  }
  uint32_t mark = 0;
};

// One row serves all three ownership tests; any further parameters of the function under test are
// fixed inside the lambda.
struct function_case {
  const char* name;
  const char* argument;
  std::function<rt_string*(rt_string*)> apply;
  const char* expected;
  // True where the result equals the whole argument, as with left 5 of HELLO. The owning-temporary
  // test does not consult it, because there the argument comes back in every case.
  bool returns_argument;  // the table names this case: the argument comes back
};

// The rows sit on the edges: { @ and [ are the neighbours of the letter ranges and must not change
// case. The last argument of string_mid says whether the length counts: from 3 with 0, 0 gives the
// rest, LLO, while from 2 with 0, 1 gives nothing. Start 0 with length 2 covers positions 0 and 1,
// of which only 1 exists, hence H.
const function_case cases[] = {
    {"ucase", "abc XYZ 1{", [](rt_string* s) { return string_ucase(s); }, "ABC XYZ 1{", false},
    {"ucase empty", "", [](rt_string* s) { return string_ucase(s); }, "", true},
    {"lcase", "ABC xyz @[", [](rt_string* s) { return string_lcase(s); }, "abc xyz @[", false},
    {"ltrim", "  a b ", [](rt_string* s) { return string_ltrim(s); }, "a b ", false},
    {"ltrim blanks only", "   ", [](rt_string* s) { return string_ltrim(s); }, "", false},
    {"ltrim none", "a ", [](rt_string* s) { return string_ltrim(s); }, "a ", true},
    {"rtrim", " a b  ", [](rt_string* s) { return string_rtrim(s); }, " a b", false},
    {"rtrim none", " a", [](rt_string* s) { return string_rtrim(s); }, " a", true},
    {"trim", "  mid  ", [](rt_string* s) { return string_trim(s); }, "mid", false},
    {"left", "HELLO", [](rt_string* s) { return string_left(s, 2); }, "HE", false},
    {"left all", "HELLO", [](rt_string* s) { return string_left(s, 5); }, "HELLO", true},
    {"left too many", "HELLO", [](rt_string* s) { return string_left(s, 9); }, "HELLO", true},
    {"left negative", "HELLO", [](rt_string* s) { return string_left(s, -1); }, "", false},
    {"right", "HELLO", [](rt_string* s) { return string_right(s, 3); }, "LLO", false},
    {"right all", "HELLO", [](rt_string* s) { return string_right(s, 5); }, "HELLO", true},
    {"mid start 0", "HELLO", [](rt_string* s) { return string_mid(s, 0, 2, 1); }, "H", false},
    {"mid past end", "HELLO", [](rt_string* s) { return string_mid(s, 6, 0, 0); }, "", false},
    {"mid clipped", "HELLO", [](rt_string* s) { return string_mid(s, 2, 10, 1); }, "ELLO", false},
    {"mid rest", "HELLO", [](rt_string* s) { return string_mid(s, 3, 0, 0); }, "LLO", false},
    {"mid whole", "HELLO", [](rt_string* s) { return string_mid(s, 1, 5, 1); }, "HELLO", true},
    {"mid zero length", "HELLO", [](rt_string* s) { return string_mid(s, 2, 0, 1); }, "", false},
    {"mid far negative", "HELLO",
     [](rt_string* s) { return string_mid(s, -2147483647, 2147483647, 1); }, "", false},
};

TEST_F(StringFunctions, AVariableArgumentIsLeftAlone) {
  for (const function_case& c : cases) {
    rt_string* v = string_new(0, 0);
    string_assign(v, string_from_literal(c.argument));
    // Kept to show that the variable still has the same buffer, which equal text alone would not
    // prove.
    char* chars = v->chars;
    rt_string* r = c.apply(v);
    EXPECT_EQ(text(r), c.expected) << c.name;
    EXPECT_EQ(r == v, c.returns_argument) << c.name;
    EXPECT_EQ(text(v), c.argument) << c.name;
    EXPECT_EQ(v->chars, chars) << c.name;
    if (r != v) {
      EXPECT_TRUE(r->temporary) << c.name;
    }
    // The variable must survive this release, since it is no temporary; it is therefore freed by
    // hand below.
    release_temporaries(mark, 0);
    EXPECT_FALSE(string_descriptor_is_free(v)) << c.name;
    string_free(v);
  }
}

TEST_F(StringFunctions, AnOwningTemporaryIsChangedInPlace) {
  for (const function_case& c : cases) {
    size_t n = std::strlen(c.argument);
    rt_string* t = string_new(static_cast<uint32_t>(n), 1);
    std::memcpy(t->chars, c.argument, n);
    // Read after t exists, so an equal mark after the call shows that no extra temporary was left
    // behind.
    uint32_t count = temporary_mark();
    char* start = t->chars;
    rt_string* r = c.apply(t);
    EXPECT_EQ(r, t) << c.name;
    EXPECT_EQ(text(r), c.expected) << c.name;
    // Trimming on the left may advance chars instead of moving bytes: "  a b " can start at start
    // + 2 with length 4, which ends exactly at start + 6.
    EXPECT_GE(r->chars, start) << c.name;  // moved within its own buffer only
    EXPECT_LE(r->chars + r->length, start + n) << c.name;
    EXPECT_EQ(temporary_mark(), count) << c.name;
    release_temporaries(mark, 0);
  }
}

TEST_F(StringFunctions, AReadonlyTemporaryIsConsumed) {
  for (const function_case& c : cases) {
    rt_string* t = string_from_literal(c.argument);
    rt_string* r = c.apply(t);
    EXPECT_EQ(text(r), c.expected) << c.name;
    if (c.returns_argument) {
      EXPECT_EQ(r, t) << c.name;
    } else {
      // Must be checked before the release below, which would free t anyway. It would also fail if
      // the result had taken over t's descriptor.
      EXPECT_TRUE(string_descriptor_is_free(t)) << c.name;
      EXPECT_TRUE(r->temporary) << c.name;
    }
    release_temporaries(mark, 0);
  }
}

// Being an owning temporary is not enough for a change in place: one in low memory is consumed and
// a new descriptor comes back.
TEST_F(StringFunctions, ALowMemoryTemporaryIsCopiedIntoMainMemory) {
  rt_string* t = string_new_low(3, 1);
  std::memcpy(t->chars, "abc", 3);
  rt_string* r = string_ucase(t);
  EXPECT_NE(r, t);
  EXPECT_EQ(text(r), "ABC");
  EXPECT_FALSE(r->in_low_memory);
  EXPECT_TRUE(string_descriptor_is_free(t));
  release_temporaries(mark, 0);
}

// A code outside 0 to 255 still yields an empty temporary besides the error, so the caller has a
// string to release either way.
TEST_F(StringFunctions, ChrMakesOneByteOrRaisesError5) {
  struct row {
    int32_t code;
    std::string expected;
    int32_t error;
  } rows[] = {
      {65, "A", 0}, {0, std::string(1, '\0'), 0}, {255, "\xff", 0}, {256, "", 5}, {-1, "", 5}};
  for (const row& r : rows) {
    // Without this reset the 5 raised for 256 would let the row for -1 pass unearned.
    new_error.store(0);
    rt_string* s = string_chr(r.code);
    EXPECT_EQ(text(s), r.expected) << r.code;
    EXPECT_TRUE(s->temporary) << r.code;
    EXPECT_EQ(new_error.load(), r.error) << r.code;
    release_temporaries(mark, 0);
  }
  new_error.store(0);
}

TEST_F(StringFunctions, ComparisonsLookAtLengthAndBytesAndConsumeNothing) {
  struct row {
    const char* a;
    const char* b;
    int32_t equal;
  } rows[] = {
      {"", "", -1}, {"A", "a", 0}, {"abc", "abc", -1}, {"abc", "abcd", 0}, {"abc", "abd", 0}};
  for (const row& r : rows) {
    rt_string* a = string_from_literal(r.a);
    rt_string* b = string_from_literal(r.b);
    EXPECT_EQ(string_equal(a, b), r.equal) << r.a << "/" << r.b;
    // Truth is -1 and false is 0, so the expected value is swapped between the two and not merely
    // negated.
    EXPECT_EQ(string_not_equal(a, b), r.equal == -1 ? 0 : -1) << r.a << "/" << r.b;
    EXPECT_FALSE(string_descriptor_is_free(a));
    EXPECT_FALSE(string_descriptor_is_free(b));
    release_temporaries(mark, 0);
  }
  // Embedded zero bytes count: no terminator is looked for.
  rt_string* a = string_from_chars("a\0b", 3);
  // Differs from a only after the zero byte; a comparison that stopped there would call them
  // equal.
  rt_string* b = string_from_chars("a\0c", 3);
  EXPECT_EQ(string_equal(a, b), 0);
  release_temporaries(mark, 0);
}

}  // namespace
