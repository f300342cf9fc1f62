// Generic handle list: stable handles from 1, last-freed-first reuse with
// zeroed records, growth that never moves a record.
#include "display/handle_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

struct record {
  int64_t value;
  char tag[13];  // an odd size: records are still laid out safely
};

TEST(HandleList, HandlesCountFromOneAndRecordsNeverMove) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked);
    handle_list* list = list_new(sizeof(record), locked);
    std::vector<record*> records;
    for (int64_t expected = 1; expected <= 200; ++expected) {
      ASSERT_EQ(list_add(list), expected);
      auto* r = static_cast<record*>(list_get(list, expected));
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->value, 0);
      r->value = expected * 10;
      std::memcpy(r->tag, "abcdefghijkl", 13);
      records.push_back(r);
    }
    // Across many block and index growths every record kept its address
    // and its contents.
    for (int64_t h = 1; h <= 200; ++h) {
      EXPECT_EQ(list_get(list, h), records[h - 1]) << h;
      EXPECT_EQ(records[h - 1]->value, h * 10) << h;
    }
    for (int64_t bad : {int64_t{0}, int64_t{-1}, int64_t{201}, int64_t{1} << 40})
      EXPECT_EQ(list_get(list, bad), nullptr) << bad;
  }
}

TEST(HandleList, FreedHandlesComeBackLastFreedFirstAndZeroed) {
  handle_list* list = list_new(sizeof(record), false);
  for (int i = 0; i < 6; ++i) list_add(list);
  for (int64_t h = 1; h <= 6; ++h) static_cast<record*>(list_get(list, h))->value = 99;
  EXPECT_EQ(list_remove(list, 2), -1);
  EXPECT_EQ(list_remove(list, 5), -1);
  EXPECT_EQ(list_remove(list, 5), 0);  // already free
  EXPECT_EQ(list_remove(list, 7), 0);  // never issued
  EXPECT_EQ(list_get(list, 2), nullptr);
  EXPECT_EQ(list_get(list, 5), nullptr);
  void* old_five = nullptr;
  EXPECT_EQ(list_add(list), 5);
  old_five = list_get(list, 5);
  EXPECT_EQ(static_cast<record*>(old_five)->value, 0);
  EXPECT_EQ(list_add(list), 2);
  EXPECT_EQ(static_cast<record*>(list_get(list, 2))->value, 0);
  EXPECT_EQ(list_add(list), 7);  // the stack is empty: a new handle
  EXPECT_EQ(static_cast<record*>(list_get(list, 6))->value, 99);
}

TEST(HandleList, LockedListTakesAddsAndRemovesFromTwoThreads) {
  handle_list* list = list_new(sizeof(record), true);
  auto worker = [list](int64_t mark) {
    std::vector<int64_t> mine;
    for (int round = 0; round < 2000; ++round) {
      int64_t h = list_add(list);
      ASSERT_GT(h, 0);
      auto* r = static_cast<record*>(list_get(list, h));
      ASSERT_NE(r, nullptr);
      ASSERT_EQ(r->value, 0);  // nobody else holds this handle
      r->value = mark;
      mine.push_back(h);
      if (round % 3 == 2) {
        for (int64_t held : mine) {
          ASSERT_EQ(static_cast<record*>(list_get(list, held))->value, mark);
          ASSERT_EQ(list_remove(list, held), -1);
        }
        mine.clear();
      }
    }
  };
  std::thread a(worker, 1), b(worker, 2);
  a.join();
  b.join();
}

}  // namespace
