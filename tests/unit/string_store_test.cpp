// The string store: placement, growth, stealing, compaction, temporaries,
// the low-memory block, the static store and the critical errors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "console/image.h"
#include "errors/errors.h"
#include "platform/platform.h"
#include "strings/rt_string.h"
#include "strings/string_store_view.h"

namespace {

std::string text(const rt_string* s) {
  return std::string(s->chars, static_cast<size_t>(s->length));
}

uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A non-temporary variable holding `value`, as a statement makes one.
rt_string* variable(const char* value) {
  rt_string* v = string_new(0, 0);
  return string_assign(v, string_from_literal(value));
}

// An owning temporary in main memory holding `value`.
rt_string* owning_temporary(const std::string& value) {
  rt_string* t = string_new(static_cast<uint32_t>(value.size()), 1);
  if (!value.empty()) std::memcpy(t->chars, value.data(), value.size());
  return t;
}

size_t main_offset(const rt_string* s) {
  return static_cast<size_t>(s->chars - string_store_inspect().main_memory);
}

uint32_t low_offset(const rt_string* s) {
  return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(s->chars) -
                               string_store_inspect().low_block);
}

void reset_store() {
  string_store_set_failure_hook(nullptr);
  string_store_startup();
  low_memory_startup();
  permanent_strings_startup();
  new_error.store(0);
}

// The store's own rules after an operation: both lists in address order
// with every live descriptor knowing its slot, the fill offsets behind the
// strings, handles current, temporaries knowing their slots.
::testing::AssertionResult store_is_sound() {
  const string_store_view v = string_store_inspect();
  const char* previous_end = v.main_memory;
  for (uint32_t i = 0; i < v.main_list.count; ++i) {
    const rt_string* s = v.main_list.slots[i];
    if (string_is_tombstone(s)) continue;
    if (s->list_index != i)
      return ::testing::AssertionFailure() << "main slot " << i << " has index " << s->list_index;
    if (string_descriptor_is_free(s))
      return ::testing::AssertionFailure() << "released descriptor in main slot " << i;
    if (s->chars < previous_end)
      return ::testing::AssertionFailure() << "main slot " << i << " overlaps or is out of order";
    previous_end = s->chars + s->length;
  }
  if (previous_end > v.main_memory + v.used || v.used > v.main_size)
    return ::testing::AssertionFailure() << "used " << v.used << " not behind the main strings";
  const char* low_start = reinterpret_cast<const char*>(v.low_block);
  previous_end = low_start + 256;
  for (uint32_t i = 0; i < v.low_list.count; ++i) {
    const rt_string* s = v.low_list.slots[i];
    if (string_is_tombstone(s)) continue;
    if (s->list_index != i)
      return ::testing::AssertionFailure() << "low slot " << i << " has index " << s->list_index;
    if (s->chars < previous_end)
      return ::testing::AssertionFailure() << "low slot " << i << " overlaps or is out of order";
    previous_end = s->chars + s->length;
    if (s->low_handle &&
        (word_at(s->low_handle) != s->length || word_at(s->low_handle + 2) != s->chars - low_start))
      return ::testing::AssertionFailure() << "stale handle of low slot " << i;
  }
  if (previous_end > low_start + v.used_low || v.used_low > v.handle_top)
    return ::testing::AssertionFailure()
           << "used_low " << v.used_low << " not behind the low strings";
  for (uint32_t i = 1; i < v.temp_count; ++i) {
    const rt_string* s = v.temp_slots[i];
    if (string_is_tombstone(s)) continue;
    if (s == nullptr || s->temp_index != i || !s->temporary || string_descriptor_is_free(s))
      return ::testing::AssertionFailure() << "temporary slot " << i;
  }
  if (text(empty_string) != "" || text(blank_string) != " ")
    return ::testing::AssertionFailure() << "permanent strings";
  return ::testing::AssertionSuccess();
}

class StringStore : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_store();
    mark = temporary_mark();
  }
  void TearDown() override { string_store_set_failure_hook(nullptr); }
  uint32_t mark = 0;
};

TEST_F(StringStore, StartUpPlacesThePermanentStringsWithHandlesInLowMemory) {
  string_store_view v = string_store_inspect();
  EXPECT_EQ(v.low_block, conventional_memory + 1280);
  EXPECT_EQ(text(empty_string), "");
  EXPECT_EQ(text(blank_string), " ");
  EXPECT_EQ(low_offset(empty_string), 256u);
  EXPECT_EQ(low_offset(blank_string), 256u);
  EXPECT_EQ(v.used_low, 257u);
  EXPECT_EQ(v.handle_top, 65520u);
  // Each handle: the length, then the offset of the characters.
  EXPECT_EQ(empty_string->low_handle, v.low_block + 65524);
  EXPECT_EQ(word_at(empty_string->low_handle), 0);
  EXPECT_EQ(word_at(empty_string->low_handle + 2), 256);
  EXPECT_EQ(blank_string->low_handle_offset, 65520);
  EXPECT_EQ(word_at(blank_string->low_handle), 1);
  EXPECT_EQ(word_at(blank_string->low_handle + 2), 256);
  for (int i = 65528; i < 65536; ++i) EXPECT_EQ(v.low_block[i], 0) << "byte " << i;
  EXPECT_EQ(v.temp_count, 1u);
  EXPECT_EQ(v.used, 0u);
  EXPECT_EQ(v.main_size, 1048576u);
}

TEST_F(StringStore, NewStringsAreBumpedWithSlackAndTheNewestGiveTheirRoomBack) {
  rt_string* a = string_new(0, 0);
  EXPECT_EQ(main_offset(a), 0u);
  EXPECT_EQ(string_store_inspect().used, 32u);  // even an empty string keeps its slack
  rt_string* b = string_new(10, 0);
  rt_string* c = string_new(5, 0);
  EXPECT_EQ(main_offset(b), 32u);
  EXPECT_EQ(main_offset(c), 74u);
  EXPECT_EQ(string_store_inspect().used, 111u);

  string_free(b);  // an older string leaves a hole
  EXPECT_EQ(string_store_inspect().used, 111u);
  EXPECT_EQ(string_store_inspect().main_list.count, 3u);
  string_free(c);  // the newest: its room and the hole below come back
  EXPECT_EQ(string_store_inspect().main_list.count, 1u);
  EXPECT_EQ(string_store_inspect().used, 32u);
  string_free(a);
  EXPECT_EQ(string_store_inspect().used, 0u);
  EXPECT_EQ(string_store_inspect().main_list.count, 0u);
}

TEST_F(StringStore, StatementHotPathLeavesTheStoreAsItFoundIt) {
  // Work string from a literal, freed, then the sweep: what every printing
  // statement does.
  for (int round = 0; round < 3; ++round) {
    rt_string* work = string_new(0, 0);
    string_assign(work, string_from_chars("Anfangskapital", 14));
    EXPECT_EQ(text(work), "Anfangskapital");
    string_free(work);
    EXPECT_EQ(release_temporaries(mark, 42), 42);
    string_store_view v = string_store_inspect();
    EXPECT_EQ(v.used, 0u);
    EXPECT_EQ(v.main_list.count, 0u);
    EXPECT_EQ(v.temp_count, mark);
  }
}

TEST_F(StringStore, StatementHotPathMakesNoGeneralAllocation) {
  if (!allocation_counter_active()) GTEST_SKIP() << "allocator owned by a sanitizer";
  const char literal[] = "Zukunftswert einer Kapitalanlage";
  auto statement = [&] {
    rt_string* work = string_new(0, 0);
    string_assign(work, string_from_chars(literal, static_cast<int32_t>(sizeof literal - 1)));
    string_free(work);
    release_temporaries(mark, 0);
    // A computed text: concatenation, assignment by stealing, the sweep.
    work = string_new(0, 0);
    string_assign(work, string_concat(string_from_literal("1647.02"), blank_string));
    string_free(work);
    release_temporaries(mark, 0);
  };
  statement();  // the free stack and lists are already sized at start-up
  allocation_scope scope;
  for (int i = 0; i < 10000; ++i) statement();
  EXPECT_EQ(scope.allocations(), 0u);
}

TEST_F(StringStore, GrowingTheNewestVariableFromALiteralKeepsItsAddress) {
  rt_string* v = variable("AB");
  char* before = v->chars;
  string_assign(v, string_from_literal("ABCDEFGHIJKLMNOP"));
  EXPECT_EQ(v->chars, before);
  EXPECT_EQ(text(v), "ABCDEFGHIJKLMNOP");
  // In-place growth adds no slack behind the string.
  EXPECT_EQ(string_store_inspect().used, main_offset(v) + 16);
  EXPECT_EQ(release_temporaries(mark, 3), 3);
  EXPECT_EQ(temporary_mark(), mark);
}

TEST_F(StringStore, GrowthBlockedByALaterStringRelocatesBehindIt) {
  rt_string* v = variable("AB");
  rt_string* w = variable("later");
  char* w_before = w->chars;
  string_assign(v, string_from_literal("a text longer than the slack of thirty-two bytes"));
  EXPECT_EQ(text(v), "a text longer than the slack of thirty-two bytes");
  EXPECT_GT(v->chars, w->chars);  // moved to the end, list order follows
  EXPECT_EQ(w->chars, w_before);
  EXPECT_EQ(text(w), "later");
  string_store_view s = string_store_inspect();
  EXPECT_EQ(s.main_list.slots[v->list_index], v);
  EXPECT_GT(v->list_index, w->list_index);
  EXPECT_EQ(s.used, main_offset(v) + static_cast<size_t>(v->length));
}

TEST_F(StringStore, GrowthUpToTheNextLiveStringStaysInPlace) {
  rt_string* v = string_new(10, 0);  // 10 bytes + 32 slack before w
  std::memcpy(v->chars, "0123456789", 10);
  rt_string* w = variable("w");
  char* before = v->chars;
  string_assign(
      v, string_from_literal("0123456789012345678901234567890123456789AB"));  // 42 bytes: fits
  EXPECT_EQ(v->chars, before);
  EXPECT_EQ(text(w), "w");
  string_assign(
      v, string_from_literal("0123456789012345678901234567890123456789ABC"));  // 43: does not
  EXPECT_NE(v->chars, before);
  EXPECT_EQ(text(v), "0123456789012345678901234567890123456789ABC");
  EXPECT_EQ(text(w), "w");
}

TEST_F(StringStore, AssigningAComputedTemporaryStealsItsBuffer) {
  rt_string* v = variable("old");
  rt_string* t = string_concat(owning_temporary("new "), string_from_literal("value"));
  char* buffer = t->chars;
  uint32_t slot = t->list_index;
  uint32_t temp_slot = t->temp_index;
  string_assign(v, t);
  EXPECT_EQ(v->chars, buffer);  // nothing copied
  EXPECT_EQ(text(v), "new value");
  EXPECT_EQ(v->list_index, slot);
  EXPECT_EQ(string_store_inspect().main_list.slots[slot], v);
  EXPECT_TRUE(string_descriptor_is_free(t));
  EXPECT_TRUE(string_is_tombstone(string_store_inspect().temp_slots[temp_slot]) ||
              temp_slot >= string_store_inspect().temp_count);
  // The sweep must not free the variable's new buffer a second time.
  release_temporaries(mark, 0);
  EXPECT_FALSE(string_descriptor_is_free(v));
  EXPECT_EQ(text(v), "new value");
  rt_string* after = string_new(4, 0);
  EXPECT_GT(after->chars, v->chars + v->length - 1);
}

TEST_F(StringStore, FixedTargetsArePaddedWithBlanksOrCut) {
  struct row {
    const char* source;
    const char* expected;
  } rows[] = {{"ABC", "ABC  "}, {"ABCDEFG", "ABCDE"}, {"", "     "}, {"VWXYZ", "VWXYZ"}};
  for (const row& r : rows) {
    char field[6] = "#####";
    rt_string* f = string_fixed(field, 5, 0);
    string_assign(f, string_from_literal(r.source));
    EXPECT_EQ(f->length, 5) << r.source;
    EXPECT_EQ(std::string(field, 5), r.expected) << r.source;
    EXPECT_EQ(field[5], '\0') << "wrote past the field for " << r.source;
    string_free(f);
  }
  // An owning temporary is copied, not stolen, and then freed.
  char field[4] = {};
  rt_string* f = string_fixed(field, 4, 0);
  rt_string* t = owning_temporary("xy");
  string_assign(f, t);
  EXPECT_EQ(std::string(field, 4), "xy  ");
  EXPECT_TRUE(string_descriptor_is_free(t));
  EXPECT_EQ(temporary_mark(), mark);
}

TEST_F(StringStore, ConcatenationWithAnEmptySideReturnsTheOtherSideItself) {
  rt_string* v = variable("left");
  rt_string* empty = string_new(0, 1);
  EXPECT_EQ(string_concat(v, empty), v);
  EXPECT_EQ(string_concat(empty, v), v);
  // The empty temporary is not freed here; the sweep does it.
  EXPECT_FALSE(string_descriptor_is_free(empty));
  release_temporaries(mark, 0);
  EXPECT_TRUE(string_descriptor_is_free(empty));
  EXPECT_EQ(text(v), "left");
}

TEST_F(StringStore, ConcatenationConsumesTemporariesAndLeavesVariables) {
  rt_string* v = variable("Zukunfts");
  rt_string* t = string_from_literal("wert");
  rt_string* r = string_concat(v, t);
  EXPECT_EQ(text(r), "Zukunftswert");
  EXPECT_TRUE(r->temporary);
  EXPECT_TRUE(string_descriptor_is_free(t));
  EXPECT_FALSE(string_descriptor_is_free(v));
  EXPECT_EQ(text(v), "Zukunfts");
  rt_string* r2 = string_concat(r, owning_temporary("!"));
  EXPECT_EQ(text(r2), "Zukunftswert!");
  EXPECT_TRUE(string_descriptor_is_free(r));
  release_temporaries(mark, 0);
  EXPECT_EQ(temporary_mark(), mark);
}

TEST_F(StringStore, ConcatenatingATemporaryWithItselfReleasesItOnce) {
  rt_string* t = owning_temporary("ab");
  rt_string* r = string_concat(t, t);
  EXPECT_EQ(text(r), "abab");
  EXPECT_EQ(string_store_inspect().free_descriptors, 1u);
  // Two new strings must get two different descriptors.
  EXPECT_NE(string_new(0, 0), string_new(0, 0));
}

TEST_F(StringStore, SweepFreesEveryTemporarySinceTheMarkAndNothingBefore) {
  rt_string* before = string_from_literal("kept");
  uint32_t inner = temporary_mark();
  rt_string* a = owning_temporary("a");
  rt_string* b = string_from_literal("b");
  rt_string* c = owning_temporary("c");
  string_free(b);  // a tombstone in the middle
  EXPECT_EQ(release_temporaries(inner, -7), -7);
  EXPECT_LE(temporary_mark(), inner);
  EXPECT_TRUE(string_descriptor_is_free(a));
  EXPECT_TRUE(string_descriptor_is_free(c));
  EXPECT_FALSE(string_descriptor_is_free(before));
  EXPECT_EQ(text(before), "kept");
  // A mark of 0 sweeps everything but never touches the unused slot 0.
  release_temporaries(0, 0);
  EXPECT_EQ(temporary_mark(), 1u);
  EXPECT_TRUE(string_descriptor_is_free(before));
}

TEST_F(StringStore, MarkingAStringTemporaryTwiceEntersItOnce) {
  rt_string* v = string_new(3, 0);
  string_mark_temporary(v);
  string_mark_temporary(v);
  EXPECT_EQ(temporary_mark(), mark + 1);
  release_temporaries(mark, 0);
  EXPECT_TRUE(string_descriptor_is_free(v));
  EXPECT_EQ(string_store_inspect().free_descriptors, 1u);
}

TEST_F(StringStore, SelfAssignmentAndReadonlyTargetsAreSafe) {
  rt_string* t = owning_temporary("self");
  EXPECT_EQ(string_assign(t, t), t);
  EXPECT_EQ(text(t), "self");
  EXPECT_FALSE(string_descriptor_is_free(t));
  // A target over borrowed text gets a buffer of its own, never writes the text.
  static const char borrowed[] = "borrowed";
  rt_string* r = string_from_chars(borrowed, 8);
  string_assign(r, string_from_literal("x"));
  EXPECT_EQ(text(r), "x");
  EXPECT_STREQ(borrowed, "borrowed");
  EXPECT_GE(r->chars, string_store_inspect().main_memory);
  EXPECT_EQ(string_store_inspect().main_list.slots[r->list_index], r);
  release_temporaries(mark, 0);
}

TEST_F(StringStore, CompactionMovesOnlyStringsBehindGapsOfMoreThan32Bytes) {
  rt_string* a = variable("AAAA");           // 0..4 (grown in place, no slack)
  rt_string* gap_small = string_new(0, 0);   // 4..36
  rt_string* b = variable("BBBB");           // 36..40
  rt_string* gap_large = string_new(40, 0);  // 40..112
  rt_string* c = variable("CCCC");           // 112..116
  ASSERT_EQ(main_offset(b), 36u);
  ASSERT_EQ(main_offset(c), 112u);
  string_free(gap_small);
  string_free(gap_large);
  // More than the whole region: packs, then grows to need + twice the old size.
  rt_string* big = string_new(2000000, 0);
  string_store_view v = string_store_inspect();
  EXPECT_EQ(text(a), "AAAA");
  EXPECT_EQ(text(b), "BBBB");
  EXPECT_EQ(text(c), "CCCC");
  EXPECT_EQ(main_offset(a), 0u);
  EXPECT_EQ(main_offset(b), 36u);  // a gap of exactly 32 bytes stays
  EXPECT_EQ(main_offset(c), 40u);  // the gap of 72 closed
  EXPECT_EQ(main_offset(big), 44u);
  EXPECT_EQ(v.main_size, 2000032u + 2u * 1048576u);
  EXPECT_EQ(v.used, 44u + 2000032u);
}

TEST_F(StringStore, RelocationThatMustGrowTheRegionKeepsTheSourceItReadsFrom) {
  // The source is a variable that the packing moves and the resize rebases.
  rt_string* hole = string_new(100000, 0);
  std::string long_value(600000, 'q');
  long_value[0] = 'S';
  long_value.back() = 'E';
  rt_string* source = string_new(0, 0);
  string_assign(source,
                string_from_chars(long_value.data(), static_cast<int32_t>(long_value.size())));
  rt_string* target = variable("t");
  string_assign(target, string_from_literal("xx"));
  rt_string* blocker = variable("after");
  string_free(hole);
  string_assign(target, source);  // needs 600000 more bytes: packs and grows
  EXPECT_EQ(text(target), long_value);
  EXPECT_EQ(text(source), long_value);
  EXPECT_EQ(text(blocker), "after");
  EXPECT_GT(string_store_inspect().main_size, 1048576u);
}

TEST_F(StringStore, MainListCompactsTombstonesAndDoublesWhenHalfIsLive) {
  std::vector<rt_string*> strings;
  for (int i = 0; i < 65535; ++i) strings.push_back(string_new(0, 0));
  // Free every string but each fourth: the next append finds the list full.
  for (int i = 0; i < 65535; ++i)
    if (i % 4 != 0) string_free(strings[i]);
  ASSERT_EQ(string_store_inspect().main_list.count, 65533u);  // the top one is live
  for (int i = 0; i < 3; ++i) string_new(0, 0);
  rt_string* appended = string_new(0, 0);
  string_store_view v = string_store_inspect();
  EXPECT_EQ(v.main_list.capacity, 65535u) << "a quarter live is below half: no growth";
  EXPECT_EQ(appended->list_index, 16384u + 3u);
  for (int i = 0; i < 65535; i += 4) {
    ASSERT_EQ(v.main_list.slots[strings[i]->list_index], strings[i]) << i;
    ASSERT_EQ(strings[i]->list_index, static_cast<uint32_t>(i / 4)) << i;
  }
  // Fill up again with everything live: now the capacity doubles.
  while (string_store_inspect().main_list.count <= 65535u) string_new(0, 0);
  rt_string* last = string_new(0, 0);
  v = string_store_inspect();
  EXPECT_EQ(v.main_list.capacity, 131070u);
  EXPECT_EQ(v.main_list.slots[last->list_index], last);
}

TEST_F(StringStore, TemporaryListGrowsPastItsCapacityAndSweepsBack) {
  for (int i = 0; i < 70000; ++i) string_from_literal("t");
  EXPECT_EQ(string_store_inspect().temp_capacity, 131070u);
  EXPECT_EQ(temporary_mark(), 70001u);
  release_temporaries(mark, 0);
  EXPECT_EQ(temporary_mark(), mark);
  EXPECT_EQ(string_store_inspect().free_descriptors, 70000u);
  // Released descriptors are handed out again, last freed first.
  rt_string* last_freed = string_store_inspect().free_stack[69999];
  EXPECT_EQ(string_from_literal("again"), last_freed);
  EXPECT_EQ(string_store_inspect().descriptor_blocks, 2u);
}

TEST_F(StringStore, LowMemoryStringsGrowInPlaceAndKeepTheirHandlesCurrent) {
  rt_string* v = string_new_low(0, 0);
  EXPECT_EQ(low_offset(v), 257u);
  EXPECT_EQ(v->low_handle_offset, 65516);
  string_assign(v, string_from_literal("Nominalzinsfuss"));
  EXPECT_EQ(low_offset(v), 257u);  // the newest grows in place
  EXPECT_EQ(text(v), "Nominalzinsfuss");
  EXPECT_EQ(word_at(v->low_handle), 15);
  EXPECT_EQ(word_at(v->low_handle + 2), 257);
  EXPECT_EQ(string_store_inspect().used_low, 272u);

  // Two later strings freed out of order: the list keeps a tombstone on top.
  rt_string* x = string_new_low(4, 0);
  rt_string* y = string_new_low(4, 0);
  string_free(x);
  string_free(y);
  EXPECT_EQ(string_store_inspect().low_list.count, v->list_index + 2);
  // Growing v finds only tombstones above: in place, and the list ends at v.
  string_assign(v, string_from_literal("Nominalzinsfuss in Prozent"));
  EXPECT_EQ(low_offset(v), 257u);
  EXPECT_EQ(string_store_inspect().low_list.count, v->list_index + 1);
  EXPECT_EQ(string_store_inspect().used_low, 257u + 26u);
  EXPECT_EQ(word_at(v->low_handle), 26);

  // A main-memory temporary is copied into low memory, not stolen.
  rt_string* t = owning_temporary("kurz");
  string_assign(v, t);
  EXPECT_EQ(text(v), "kurz");
  EXPECT_TRUE(string_descriptor_is_free(t));
  EXPECT_EQ(word_at(v->low_handle), 4);

  // A low temporary is stolen: the handle follows the new characters.
  rt_string* low_temp = string_new_low(3, 1);
  std::memcpy(low_temp->chars, "neu", 3);
  char* buffer = low_temp->chars;
  string_assign(v, low_temp);
  EXPECT_EQ(v->chars, buffer);
  EXPECT_EQ(word_at(v->low_handle), 3);
  EXPECT_EQ(word_at(v->low_handle + 2), low_offset(v));
}

TEST_F(StringStore, PackingLowMemoryMovesLiveStringsAndRewritesTheirHandles) {
  rt_string* filler = string_new_low(30000, 0);
  rt_string* v = string_new_low(0, 0);
  string_assign(v, string_from_literal("bleibt"));
  rt_string* filler2 = string_new_low(30000, 0);
  string_free(filler);
  string_free(filler2);
  // 40000 more bytes do not fit behind: packing has to find them.
  rt_string* big = string_new_low(40000, 0);
  EXPECT_EQ(text(v), "bleibt");
  EXPECT_EQ(low_offset(v), 257u);
  EXPECT_EQ(word_at(v->low_handle + 2), 257);
  EXPECT_EQ(word_at(v->low_handle), 6);
  EXPECT_EQ(low_offset(big), 263u);
  EXPECT_EQ(text(blank_string), " ");
  EXPECT_EQ(word_at(blank_string->low_handle + 2), 256);
}

TEST_F(StringStore, FixedStringsInsideTheLowBlockGetAHandle) {
  uint8_t* block = const_cast<uint8_t*>(string_store_inspect().low_block);
  rt_string* inside = string_fixed(reinterpret_cast<char*>(block + 16), 8, 0);
  EXPECT_EQ(inside->low_handle_offset, 65516);
  EXPECT_EQ(word_at(inside->low_handle), 8);
  EXPECT_EQ(word_at(inside->low_handle + 2), 16);
  string_assign(inside, string_from_literal("ABC"));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 16), 8), "ABC     ");
  char outside_field[8];
  rt_string* outside = string_fixed(outside_field, 8, 0);
  EXPECT_EQ(outside->low_handle, nullptr);
  EXPECT_EQ(string_store_inspect().handle_top, 65516u);
  rt_string* temporary_inside = string_fixed(reinterpret_cast<char*>(block + 32), 4, 1);
  EXPECT_EQ(temporary_inside->low_handle, nullptr);
}

TEST_F(StringStore, StaticStoreRoundsToEightAndStartsALargerRegionWhenFull) {
  string_store_view v = string_store_inspect();
  char* first = static_cast<char*>(static_alloc(4));
  char* second = static_cast<char*>(static_alloc(4));
  char* third = static_cast<char*>(static_alloc(9));
  EXPECT_EQ(first, v.static_region);
  EXPECT_EQ(second - first, 8);
  EXPECT_EQ(third - second, 8);
  EXPECT_EQ(string_store_inspect().static_position, 32u);
  std::memcpy(first, "keep", 4);
  // Reaching the end exactly already takes a new region of size + 2 x old.
  char* big = static_cast<char*>(static_alloc(1048576 - 32));
  v = string_store_inspect();
  EXPECT_EQ(big, v.static_region);
  EXPECT_EQ(v.static_size, (1048576u - 32u) + 2u * 1048576u);
  EXPECT_EQ(v.static_position, 1048576u - 32u);
  EXPECT_EQ(std::string(first, 4), "keep");  // the old region stays
}

// ---- critical errors -----------------------------------------------------

int32_t failing_number = 0;
bool fail_one_store(int32_t error_number) { return error_number == failing_number; }

struct critical_case {
  int32_t number;
  const char* name;
  std::function<void()> provoke;
};

void run_into_critical_error(const critical_case& c) {
  platform::use_fake_message_box({}, true);
  failing_number = c.number;
  string_store_set_failure_hook(fail_one_store);
  c.provoke();
  std::fprintf(stderr, "still running\n");
  std::exit(3);
}

TEST_F(StringStore, GrowthWhoseScanFindsOnlyTombstonesGrowsInPlaceOrRelocatesPastTheRegionEnd) {
  // Leaves a tombstone on top of the main list above v: w takes over the
  // buffer of the older temporary t.
  auto setup = [](rt_string*& v, rt_string*& w) {
    rt_string* t = owning_temporary("xyz");  // slot 0 at 0
    v = variable("ab");                      // slot 1 at 35
    w = string_new(0, 0);                    // slot 2
    string_assign(w, t);
    ASSERT_TRUE(string_is_tombstone(string_store_inspect().main_list.slots[2]));
    ASSERT_EQ(main_offset(v), 35u);
  };
  rt_string* v = nullptr;
  rt_string* w = nullptr;
  setup(v, w);
  // It fits: copied in place, and the tombstone drops out of the list.
  string_assign(v, string_from_literal("abcdefgh"));
  EXPECT_EQ(main_offset(v), 35u);
  EXPECT_EQ(string_store_inspect().main_list.count, 2u);
  EXPECT_EQ(string_store_inspect().used, 43u);
  EXPECT_TRUE(store_is_sound());

  reset_store();
  setup(v, w);
  // It would pass the end of the region: v moves to the top of the list,
  // which is kept whole while it moves (a temporary source above v would
  // still be known to the packing), and the packing (with the region grown)
  // puts it right behind w.
  const std::string big(1048576 - 20, 'q');
  string_assign(v, string_from_chars(big.data(), static_cast<int32_t>(big.size())));
  string_store_view view = string_store_inspect();
  EXPECT_EQ(text(v), big);
  EXPECT_EQ(text(w), "xyz");
  EXPECT_GT(view.main_size, 1048576u);
  EXPECT_EQ(main_offset(w), 0u);
  EXPECT_EQ(main_offset(v), 3u);
  EXPECT_EQ(view.used, 3u + big.size());
  EXPECT_EQ(v->list_index, 3u);
  EXPECT_EQ(view.main_list.count, 4u);
  EXPECT_TRUE(string_is_tombstone(view.main_list.slots[1]));
  EXPECT_TRUE(string_is_tombstone(view.main_list.slots[2]));
  EXPECT_TRUE(store_is_sound());
}

TEST_F(StringStore, TakingOverAnOlderTemporaryLeavesATombstoneOnTopAndDropsTheTemporaryCount) {
  rt_string* t = owning_temporary("xyz");
  char* buffer = t->chars;
  rt_string* v = string_new(0, 0);  // newer than t: the top of the main list
  const uint32_t temporaries = temporary_mark();
  const size_t used = string_store_inspect().used;
  string_assign(v, t);
  string_store_view view = string_store_inspect();
  EXPECT_EQ(v->chars, buffer);
  EXPECT_EQ(v->list_index, 0u);
  EXPECT_EQ(view.main_list.slots[0], v);
  EXPECT_EQ(view.main_list.count, 2u);
  EXPECT_TRUE(string_is_tombstone(view.main_list.slots[1]));
  EXPECT_EQ(view.temp_count, temporaries - 1);
  EXPECT_EQ(view.used, used);
  EXPECT_TRUE(string_descriptor_is_free(t));
  EXPECT_TRUE(store_is_sound());

  // The sweep leaves v alone; a new string is placed behind everything.
  release_temporaries(mark, 0);
  EXPECT_EQ(text(v), "xyz");
  EXPECT_FALSE(string_descriptor_is_free(v));
  rt_string* after = string_new(2, 0);
  EXPECT_EQ(main_offset(after), used);
  EXPECT_TRUE(store_is_sound());

  // A taken-over temporary below the top of the temporary list leaves a
  // tombstone there and the count as it was.
  rt_string* u = owning_temporary("uvw");
  rt_string* above = string_from_literal("above");
  rt_string* x = string_new(0, 0);
  const uint32_t before = temporary_mark();
  const uint32_t u_slot = u->temp_index;
  string_assign(x, u);
  EXPECT_EQ(temporary_mark(), before);
  EXPECT_TRUE(string_is_tombstone(string_store_inspect().temp_slots[u_slot]));
  EXPECT_EQ(string_store_inspect().temp_slots[above->temp_index], above);
  EXPECT_TRUE(store_is_sound());
}

TEST_F(StringStore, SweepEndsBelowTheMarkWhenTombstonesLieUnderIt) {
  rt_string* v = variable("v");
  const uint32_t base = temporary_mark();
  rt_string* x1 = string_from_literal("x");  // slot base
  rt_string* x2 = string_from_literal("x");  // slot base + 1
  rt_string* y = owning_temporary("yy");     // slot base + 2
  string_free(x1);                           // two tombstones under y
  string_free(x2);
  string_assign(v, y);  // y's slot goes, the count drops by one only
  const uint32_t statement_mark = temporary_mark();
  ASSERT_EQ(statement_mark, base + 2);
  rt_string* z = string_from_literal("z");
  EXPECT_EQ(release_temporaries(statement_mark, 7), 7);
  EXPECT_EQ(temporary_mark(), base);  // past the tombstone, below the mark
  EXPECT_TRUE(string_descriptor_is_free(z));
  EXPECT_EQ(text(v), "yy");
  EXPECT_TRUE(store_is_sound());
  EXPECT_EQ(string_from_literal("n")->temp_index, base);
}

TEST_F(StringStore, LowListCompactsTombstonesWithoutGrowingWhenFewAreLive) {
  // Freeing a low string lowers the list's count by one at most, so each
  // pair made and freed leaves one tombstone behind.
  rt_string* kept = nullptr;
  auto add_tombstone = [] {
    rt_string* a = string_new_low(0, 1);
    rt_string* b = string_new_low(0, 1);
    string_free(a);
    string_free(b);
  };
  for (int i = 0; i < 30000; ++i) add_tombstone();
  kept = string_new_low(0, 0);
  string_assign(kept, string_from_literal("bleibt"));
  const uint32_t kept_slot = kept->list_index;
  while (string_store_inspect().low_list.count < 65535u) add_tombstone();
  rt_string* last = string_new_low(0, 0);  // fills the last slot
  ASSERT_EQ(string_store_inspect().low_list.count, 65536u);
  ASSERT_EQ(string_store_inspect().low_list.capacity, 65535u);
  ASSERT_EQ(string_store_inspect().low_list.slots[kept_slot], kept);

  // The next append finds the count above the capacity.
  rt_string* appended = string_new_low(0, 0);
  string_store_view view = string_store_inspect();
  EXPECT_EQ(view.low_list.capacity, 65535u);
  // Live: the empty string, the blank, kept, last and the new one.
  EXPECT_EQ(view.low_list.count, 5u);
  EXPECT_EQ(kept->list_index, 2u);
  EXPECT_EQ(view.low_list.slots[2], kept);
  EXPECT_EQ(last->list_index, 3u);
  EXPECT_EQ(view.low_list.slots[3], last);
  EXPECT_EQ(appended->list_index, 4u);
  EXPECT_EQ(empty_string->list_index, 0u);
  EXPECT_EQ(text(kept), "bleibt");
  EXPECT_TRUE(store_is_sound());
}

TEST_F(StringStore, StoresThatCannotGrowEndWithTheirCriticalError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const critical_case cases[] = {
      {504, "static store", [] { static_alloc(2000000); }},
      {505, "descriptor block",
       [] {
         for (int i = 0; i < 65537; ++i) string_new(0, 0);
       }},
      {508, "free stack",
       [] {
         std::vector<rt_string*> all;
         for (int i = 0; i < 65537; ++i) all.push_back(string_new(0, 0));
         for (rt_string* s : all) string_free(s);
       }},
      {509, "low-memory list",
       [] {
         for (int i = 0; i < 65536; ++i) string_new_low(0, 1);
       }},
      {510, "main list",
       [] {
         for (int i = 0; i < 65537; ++i) string_new(0, 0);
       }},
      {511, "temporary list",
       [] {
         for (int i = 0; i < 65536; ++i) string_from_literal("");
       }},
      {512, "main memory", [] { string_new(2000000, 0); }},
      {513, "low-memory area",
       [] {
         string_new_low(60000, 1);
         string_new_low(10000, 1);
       }},
      {514, "low-memory handle", [] { string_new_low(65260, 0); }},
      {515, "fixed-string handle",
       [] {
         string_new_low(65263, 1);  // the string area now reaches handle_top
         string_fixed(reinterpret_cast<char*>(conventional_memory + 1280 + 16), 4, 0);
       }},
  };
  for (const critical_case& c : cases) {
    std::string caption = "caption=\"Critical Error #" + std::to_string(c.number - 500) + "\"";
    EXPECT_EXIT(run_into_critical_error(c), ::testing::ExitedWithCode(0),
                caption + ".*\nOut of memory")
        << c.name;
  }
}

}  // namespace
