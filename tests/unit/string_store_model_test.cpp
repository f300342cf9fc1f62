// The string store against a plain model: random statements of new, assign
// (to main, low-memory and fixed variables, from temporaries and not),
// concatenation, string functions, free and the sweep, checked after every
// step against std::string values and the store's invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "strings/rt_string.h"
#include "strings/string_store_view.h"

namespace {

// Drives the string store with seeded random operations and keeps, beside every variable, the text
// it should hold. A statement runs one to four operations with a full check after each, then
// usually sweeps the temporaries back to the mark taken at start-up. Expressions are built
// recursively as pairs of a store string and its expected text, and assigning one carries that
// text into the variable's model value. Mismatches noticed in the middle of an operation are
// collected and reported by the next check. The store is global and is restarted by each model, so
// two models must not be in use at once.
std::string text(const rt_string* s) {
  return std::string(s->chars, static_cast<size_t>(s->length));
}

// The kind selects the rules in assign() and check(): main and low variables must stay in their
// own store's list, while a fixed one keeps its length and appears in neither list.
enum class kind { main, low, fixed };

// Copying a variable does not touch the store, so remove_variable() can overwrite one entry with
// another once string_free() has released the string.
struct variable {
  rt_string* s = nullptr;
  std::string value;
  kind where = kind::main;
};

// An expression's result: the string, what it must hold, and whether the
// operation that receives it consumes it.
struct value {
  // May be a variable's own string instead of a temporary. An operation that receives a temporary
  // may release it, so anything needed from it is read beforehand.
  rt_string* s = nullptr;
  std::string expected;
};

class store_model {
 public:
  explicit store_model(uint32_t seed) : random_(seed) {
    string_store_set_failure_hook(nullptr);
    string_store_startup();
    low_memory_startup();
    permanent_strings_startup();
    new_error.store(0);
    // Taken after start-up, so no temporaries of this model lie below it and a sweep must end
    // exactly here.
    mark_ = temporary_mark();
    // Twenty texts of up to 12 characters, then four of up to 300. The list is complete before the
    // first statement and never changes, because strings made from it can borrow its characters.
    for (int i = 0; i < 24; ++i) literals_.push_back(random_text(pick(0, i < 20 ? 12 : 300)));
    literals_.push_back("   padded   ");
    literals_.push_back("       ");
  }

  // One statement: a few operations, then the sweep.
  ::testing::AssertionResult statement() {
    const int operations = pick(1, 4);
    for (int i = 0; i < operations; ++i) {
      operation();
      if (auto r = check(); !r) return r;
    }
    // One statement in ten skips the sweep, so a later sweep also meets temporaries left over from
    // earlier statements.
    if (pick(0, 9) != 0) {
      // The second argument is handed through as the result, so any other number means the sweep
      // lost its caller's value.
      if (release_temporaries(mark_, 1234) != 1234)
        return ::testing::AssertionFailure() << "sweep value";
      if (temporary_mark() != mark_)
        return ::testing::AssertionFailure() << "sweep left " << temporary_mark();
    }
    return check();
  }

 private:
  // Both bounds are included, so picking an index needs a non-empty container. The standard leaves
  // the distribution's algorithm open, so a seed may give another sequence with a different
  // library.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::string random_text(int length) {
    std::string t;
    // The range from 'A' to 'z' also holds the six punctuation characters between 'Z' and 'a',
    // which case conversion must leave alone. No NUL can occur, so c_str() passes on the whole
    // text.
    for (int i = 0; i < length; ++i) t += static_cast<char>(pick(0, 5) == 0 ? ' ' : pick('A', 'z'));
    return t;
  }

  void operation() {
    const int what = pick(0, 99);
    // Of 100 draws, 12 add a variable, 58 assign, 10 remove and 20 only evaluate. The empty test
    // also protects the index pick below from the range 0 to -1.
    if (what < 12 || variables_.empty()) return add_variable();
    // The reference stays valid during assign() because evaluating an expression never adds or
    // removes variables.
    variable& v = variables_[static_cast<size_t>(pick(0, static_cast<int>(variables_.size()) - 1))];
    if (what < 70) return assign(v);
    if (what < 80) return remove_variable(v);
    // An expression left unused: the sweep takes care of it.
    (void)expression(2);
  }

  void add_variable() {
    variable v;
    const int where = pick(0, 9);
    // The limit counts low variables ever made, not those still alive. Once it is reached, every
    // later draw gives a main variable.
    if (where < 6 || low_variables_made_ >= 150) {
      v.s = string_new(0, 0);
      fill_is_exact_ = true;
    } else if (where < 8) {
      v.where = kind::low;
      v.s = string_new_low(0, 0);
      ++low_variables_made_;
    } else {
      v.where = kind::fixed;
      // A deque keeps its elements in place when it grows at the end, so the pointer given to
      // string_fixed() stays good. A length of 0 is possible.
      fields_.emplace_back(static_cast<size_t>(pick(0, 16)), 'f');
      v.s = string_fixed(fields_.back().data(), static_cast<int32_t>(fields_.back().size()), 0);
      // A separate copy: the store writes into the field itself, and a shared buffer would change
      // the expected text along with it.
      v.value = fields_.back();
    }
    variables_.push_back(v);
  }

  void remove_variable(variable& v) {
    // Only freeing a main string settles the main fill offset. The kind must be read before the
    // entry is overwritten below.
    fill_is_exact_ = v.where != kind::low && v.where != kind::fixed;
    string_free(v.s);
    // The last entry fills the gap, as the order of variables has no meaning. If v is itself the
    // last, it is assigned to itself and then dropped.
    v = variables_.back();
    variables_.pop_back();
  }

  void assign(variable& v) {
    // Evaluated before any address is read, since building the expression can pack memory and move
    // the target's characters.
    value source = expression(3);
    // The low-memory block holds 64 KiB in all: long texts stay in main
    // memory (the expression is left to the sweep).
    if (v.where == kind::low && source.expected.size() > 1000) return;
    // A buffer can change hands only if the source is a temporary that owns it, both strings live
    // in the same store and the target is not fixed. A low temporary assigned to a main variable
    // is therefore copied.
    const bool steals = source.s->temporary && !source.s->fixed && !source.s->readonly &&
                        source.s->in_low_memory == v.s->in_low_memory && v.where != kind::fixed;
    // The addresses and lengths are saved now because the assignment may release the source and
    // changes the target.
    char* source_chars = source.s->chars;
    char* target_chars = v.s->chars;
    const bool fits = source.s->length <= v.s->length;
    rt_string* result = string_assign(v.s, source.s);
    if (result != v.s) failures_.push_back("assign returned another string");
    if (v.where == kind::fixed) {
      // With a field of 5, "ABCDEFG" becomes "ABCDE" and "ABC" becomes "ABC" followed by two
      // blanks.
      std::string padded = source.expected.substr(0, v.value.size());
      padded.resize(v.value.size(), ' ');
      v.value = padded;
    } else {
      v.value = source.expected;
      if (steals && v.s->chars != source_chars)
        failures_.push_back("temporary buffer not taken over");
      // A copy no longer than the old text must reuse the target's buffer. Self-assignment and
      // takeovers are left out, as they follow other rules.
      if (!steals && fits && v.s != source.s && v.s->chars != target_chars)
        failures_.push_back("a string that fits moved");
    }
  }

  value expression(int depth) {
    // At depth 0 only the leaf cases 0 to 5 can be drawn, which ends the recursion. Above that,
    // three draws in twelve concatenate and three apply a function.
    const int what = pick(0, depth > 0 ? 11 : 5);
    switch (what) {
      case 0: {
        const std::string& l =
            literals_[static_cast<size_t>(pick(0, static_cast<int>(literals_.size()) - 1))];
        return {string_from_literal(l.c_str()), l};
      }
      case 1: {
        const std::string& l =
            literals_[static_cast<size_t>(pick(0, static_cast<int>(literals_.size()) - 1))];
        int32_t n = static_cast<int32_t>(pick(0, static_cast<int>(l.size())));
        // The prefix has no NUL at its end, so the store must go by the given length, which may be
        // 0.
        return {string_from_chars(l.data(), n), l.substr(0, static_cast<size_t>(n))};
      }
      case 2: {
        // Now and then a large one, so that main memory packs and grows.
        const bool large = pick(0, 20) == 0;
        std::string t = large ? std::string(static_cast<size_t>(pick(50000, 400000)),
                                            static_cast<char>(pick('A', 'Z')))
                              : random_text(pick(0, 40));
        // The rest of a large text is one repeated letter, so a shifted copy would show mainly in
        // these eight characters.
        if (large) t.replace(0, 8, random_text(8));
        const int n = static_cast<int>(t.size());
        rt_string* s = string_new(static_cast<uint32_t>(n), 1);
        if (n) std::memcpy(s->chars, t.data(), t.size());
        return {s, t};
      }
      case 3: {
        // Up to 3000 bytes: the 64 KiB block fills within a few dozen
        // statements and has to be packed.
        std::string t = random_text(pick(0, 3000));
        rt_string* s = string_new_low(static_cast<uint32_t>(t.size()), 1);
        if (!t.empty()) std::memcpy(s->chars, t.data(), t.size());
        return {s, t};
      }
      case 4:
      case 5: {
        if (variables_.empty()) return expression(0);
        const variable& v =
            variables_[static_cast<size_t>(pick(0, static_cast<int>(variables_.size()) - 1))];
        // Hands out the variable's own string, so it can meet itself as both sides of a
        // concatenation or as source and target of an assignment.
        return {v.s, v.value};
      }
      case 6:
      case 7:
      case 8: {
        value left = expression(depth - 1);
        // Building the right side may move the left side's characters, so only the string pointer
        // is held across this call.
        value right = expression(depth - 1);
        // Read before the call: it may release the arguments.
        const bool left_empty = left.s->length == 0, right_empty = right.s->length == 0;
        rt_string* s = string_concat(left.s, right.s);
        // When both sides are empty the left one must come back, which is why the next test
        // excludes an empty right side.
        if (right_empty && s != left.s) failures_.push_back("concat with empty right made a copy");
        if (left_empty && !right_empty && s != right.s)
          failures_.push_back("concat with empty left made a copy");
        return {s, left.expected + right.expected};
      }
      default: return function_of(expression(depth - 1));
    }
  }

  value function_of(value a) {
    // Refers to the parameter's own copy of the text, so it stays usable after the store function
    // has consumed a.s.
    const std::string& t = a.expected;
    const int length = static_cast<int>(t.size());
    switch (pick(0, 6)) {
      case 0: {
        std::string u = t;
        for (char& c : u)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return {string_ucase(a.s), u};
      }
      case 1: {
        std::string l = t;
        for (char& c : l)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return {string_lcase(a.s), l};
      }
      case 2: {
        int n = pick(-2, length + 2);
        // Counts outside the text are clamped: for length 5, -2 gives 0 and 7 gives 5.
        int k = n < 0 ? 0 : (n > length ? length : n);
        return {string_left(a.s, n), t.substr(0, static_cast<size_t>(k))};
      }
      case 3: {
        int n = pick(-2, length + 2);
        int k = n < 0 ? 0 : (n > length ? length : n);
        // For k = 0 this starts at the very end of the text, which substr() allows and answers
        // with an empty string.
        return {string_right(a.s, n), t.substr(static_cast<size_t>(length - k))};
      }
      case 4: {
        // Reference for the sub-string: characters start..start+n-1 (1-based)
        // that exist, with n = all of them when no length is given.
        int start = pick(-3, length + 3);
        bool given = pick(0, 1) == 1;
        int n = pick(-3, length + 3);
        std::string expected;
        // Start -1 with n = 4 gives last = 2, so only characters 1 and 2 are taken. A start past
        // the end or n below 1 leaves the loop without a pass. Without a given length, n is still
        // passed but must have no effect.
        int64_t last = given ? static_cast<int64_t>(start) + n - 1 : length;
        for (int64_t p = std::max(start, 1); p <= std::min<int64_t>(last, length); ++p)
          expected += t[static_cast<size_t>(p - 1)];
        return {string_mid(a.s, start, n, given), expected};
      }
      case 5: {
        size_t first = t.find_first_not_of(' ');
        // npos covers both the empty text and one made of blanks alone.
        return {string_ltrim(a.s), first == std::string::npos ? "" : t.substr(first)};
      }
      default: {
        size_t last = t.find_last_not_of(' ');
        return {string_rtrim(a.s), last == std::string::npos ? "" : t.substr(0, last + 1)};
      }
    }
  }

  ::testing::AssertionResult check() {
    if (!failures_.empty()) return ::testing::AssertionFailure() << failures_.front();
    const string_store_view v = string_store_inspect();
    // The set drops duplicates, so a smaller size reveals a descriptor released twice, which could
    // later be handed to two strings.
    std::set<const rt_string*> free_descriptors(v.free_stack, v.free_stack + v.free_descriptors);
    if (free_descriptors.size() != v.free_descriptors)
      return ::testing::AssertionFailure() << "a descriptor is on the free stack twice";
    std::set<const rt_string*> listed;
    // Main list: address order, no overlap, within the region, used behind the top.
    const char* previous_end = v.main_memory;
    for (uint32_t i = 0; i < v.main_list.count; ++i) {
      const rt_string* s = v.main_list.slots[i];
      if (string_is_tombstone(s)) continue;
      if (s->list_index != i)
        return ::testing::AssertionFailure() << "main slot " << i << " index " << s->list_index;
      if (s->in_low_memory || s->fixed || s->readonly)
        return ::testing::AssertionFailure() << "wrong flags in main list";
      if (free_descriptors.count(s))
        return ::testing::AssertionFailure() << "released descriptor in main list";
      // Touching strings are allowed, since growth in place and packing can leave no slack between
      // neighbours.
      if (s->chars < previous_end)
        return ::testing::AssertionFailure() << "main slot " << i << " overlaps or is out of order";
      previous_end = s->chars + s->length;
      if (previous_end > v.main_memory + v.main_size)
        return ::testing::AssertionFailure() << "past the region";
      listed.insert(s);
    }
    if (v.main_memory + v.used < previous_end)
      return ::testing::AssertionFailure() << "used below a live string";
    if (v.used > v.main_size) return ::testing::AssertionFailure() << "used past the region";
    // Right after a variable was placed or freed, the fill offset sits
    // exactly behind the top string: past its slack, or at 0 when nothing
    // is left. (Other operations may leave it further up: a string that
    // shrinks in place keeps its room until the next compaction.)
    if (fill_is_exact_) {
      // Cleared at once, so the strict rule applies only to the operation just made.
      fill_is_exact_ = false;
      size_t expected = 0;
      if (v.main_list.count > 0) {
        const rt_string* top = v.main_list.slots[v.main_list.count - 1];
        if (string_is_tombstone(top))
          return ::testing::AssertionFailure() << "tombstone on top after a free";
        // A top string at offset 74 with length 5 gives 74 + 5 + 32 = 111. Near the end of the
        // region the slack is cut off at its size.
        expected = std::min(
            static_cast<size_t>(top->chars - v.main_memory) + static_cast<size_t>(top->length) + 32,
            v.main_size);
      }
      if (v.used != expected)
        return ::testing::AssertionFailure()
               << "used " << v.used << " not exactly behind the top string (" << expected << ")";
    }
    // Low list: the same, between offset 256 and handle_top; handles current.
    const char* low_start = reinterpret_cast<const char*>(v.low_block);
    previous_end = low_start + 256;
    for (uint32_t i = 0; i < v.low_list.count; ++i) {
      const rt_string* s = v.low_list.slots[i];
      if (string_is_tombstone(s)) continue;
      if (s->list_index != i) return ::testing::AssertionFailure() << "low slot " << i;
      if (!s->in_low_memory) return ::testing::AssertionFailure() << "main string in low list";
      if (free_descriptors.count(s))
        return ::testing::AssertionFailure() << "released descriptor in low list";
      if (s->chars < previous_end)
        return ::testing::AssertionFailure() << "low slot " << i << " overlaps or is out of order";
      previous_end = s->chars + s->length;
      if (s->low_handle) {
        const uint8_t* h = s->low_handle;
        // A handle is two little-endian words, the length and then the offset in the block: length
        // 15 at offset 257 is stored as 15, 0, 1, 1. Both must follow whenever the string moves or
        // changes length.
        if ((h[0] | h[1] << 8) != (s->length & 0xFFFF) ||
            (h[2] | h[3] << 8) != s->chars - low_start)
          return ::testing::AssertionFailure() << "stale handle of low slot " << i;
      }
      listed.insert(s);
    }
    if (previous_end > low_start + v.used_low)
      return ::testing::AssertionFailure() << "used_low below a live string";
    // Strings fill the block upwards while handles are taken from its top downwards, so the two
    // areas may meet but not cross.
    if (v.used_low > v.handle_top)
      return ::testing::AssertionFailure() << "strings run into the handles";
    // Temporaries: never below the mark, each slot knows its string.
    if (v.temp_count < mark_)
      return ::testing::AssertionFailure() << "temporary count below the mark";
    // Slot 0 is never used for a temporary, so the scan starts at 1.
    for (uint32_t i = 1; i < v.temp_count; ++i) {
      const rt_string* s = v.temp_slots[i];
      if (string_is_tombstone(s)) continue;
      if (s->temp_index != i || !s->temporary)
        return ::testing::AssertionFailure() << "temporary slot " << i;
      if (free_descriptors.count(s))
        return ::testing::AssertionFailure() << "released temporary still listed";
    }
    // Every variable holds its value and sits where its kind says.
    for (const variable& var : variables_) {
      // The whole text is compared, but the message shows 40 characters of each side because texts
      // can run to hundreds of thousands.
      if (text(var.s) != var.value)
        return ::testing::AssertionFailure() << "variable holds \"" << text(var.s).substr(0, 40)
                                             << "\" not \"" << var.value.substr(0, 40) << "\"";
      if (var.where != kind::fixed && !listed.count(var.s))
        return ::testing::AssertionFailure() << "variable not listed";
      // Holds for fixed variables too: their fields lie outside the low block, so the flag must be
      // clear.
      if ((var.where == kind::low) != (var.s->in_low_memory != 0))
        return ::testing::AssertionFailure() << "variable changed store";
      if (free_descriptors.count(var.s))
        return ::testing::AssertionFailure() << "variable's descriptor released";
    }
    if (text(empty_string) != "" || text(blank_string) != " ")
      return ::testing::AssertionFailure() << "permanent strings";
    return ::testing::AssertionSuccess();
  }

  std::mt19937 random_;
  uint32_t mark_ = 0;
  int low_variables_made_ = 0;
  std::vector<std::string> literals_;
  std::deque<std::string> fields_;  // caller-owned memory of fixed variables, never moves
  std::vector<variable> variables_;
  // Filled inside nested expressions and assignments, which have no way to return an assertion
  // result.
  std::vector<std::string> failures_;
  // Set when a main variable is made or freed and used up by the next check(), so a check has to
  // follow each operation.
  bool fill_is_exact_ = false;
};

TEST(StringStoreModel, RandomStatementsKeepValuesAndInvariants) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    store_model model(seed);
    for (int step = 0; step < 400; ++step) {
      ::testing::AssertionResult r = model.statement();
      // Stops at the first failure, since the store and the model no longer agree after it. The
      // seed and statement number tell which run to repeat.
      ASSERT_TRUE(r) << "seed " << seed << ", statement " << step;
    }
  }
}

}  // namespace
