// Bounded transfers from another X client, against a stand-in for the
// server's properties: a whole property up to the bound and one byte over,
// INCR pieces within and beyond it, an owner that stalls or never stops,
// and answers that are not 8-bit text.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/private/x11_window_system.h"

namespace {

using platform::incoming_transfer;

constexpr Window window = 7;
constexpr Atom property = 300;
constexpr Atom incr_atom = 301;
constexpr Atom utf8_atom = 302;

struct fake_property {
  Atom type = None;
  int format = 8;
  std::string bytes;  // for format 32: 4 bytes an item on the wire
};
std::map<Atom, fake_property> properties;
int deletes = 0;

// As the server answers: offset and length in 32-bit units, the rest
// counted in bytes_after.
int fake_get(Display*, Window, Atom atom, long offset, long length, Bool, Atom, Atom* type,
             int* format, unsigned long* count, unsigned long* after, unsigned char** data) {
  *type = None;
  *format = 0;
  *count = *after = 0;
  *data = nullptr;
  auto it = properties.find(atom);
  if (it == properties.end()) return Success;
  const fake_property& p = it->second;
  const size_t size = p.bytes.size();
  const size_t start = static_cast<size_t>(offset) * 4;
  if (start > size) return BadValue;
  const size_t taken = std::min(size - start, static_cast<size_t>(length) * 4);
  *type = p.type;
  *format = p.format;
  *count = p.format == 8 ? taken : taken / 4;
  *after = size - start - taken;
  auto* copy = static_cast<unsigned char*>(std::malloc(taken + 1));
  std::memcpy(copy, p.bytes.data() + start, taken);
  copy[taken] = 0;
  *data = copy;
  return Success;
}
int fake_delete(Display*, Window, Atom atom) {
  properties.erase(atom);
  ++deletes;
  return 1;
}
int fake_flush(Display*) { return 1; }
Atom fake_intern(Display*, const char* name, Bool) {
  return std::strcmp(name, "INCR") == 0 ? incr_atom : 999;
}
constexpr platform::transfer_calls fake_calls = {fake_get, fake_delete, fake_flush, fake_intern};

// A byte string whose bytes tell their place.
std::string bytes_of(size_t n, size_t from = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (from + i) % 26);
  return s;
}

class bounded_transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    properties.clear();
    deletes = 0;
    platform::use_transfer_calls(&fake_calls);
  }
  void TearDown() override { platform::use_transfer_calls(nullptr); }

  static void begin(incoming_transfer& t, size_t limit) {
    platform::transfer_begin(t, nullptr, window, property, limit);
  }
  // The owner writes the next piece of an INCR transfer.
  static bool piece(incoming_transfer& t, const std::string& bytes) {
    properties[property] = {utf8_atom, 8, bytes};
    XPropertyEvent e{};
    e.window = window;
    e.atom = property;
    e.state = PropertyNewValue;
    return platform::transfer_piece(t, e);
  }
  static void announce_incr() { properties[property] = {incr_atom, 32, std::string(4, '\0')}; }
};

TEST_F(bounded_transfer, AWholePropertyIsKeptUpToTheBoundAndNeverBeyond) {
  struct whole_case {
    const char* name;
    size_t size;
    size_t limit;
    size_t kept;
    bool over;
    size_t drained;
  };
  const whole_case cases[] = {
      {"exactly at the bound", 100, 100, 100, false, 0},
      {"one byte over", 101, 100, 100, true, 1},
      {"empty", 0, 100, 0, false, 0},
      {"read in several parts", 700000, 700000, 700000, false, 0},
      {"several parts, one byte over", 700001, 700000, 700000, true, 1},
      {"far beyond", 5000000, 16386, 16386, true, 5000000 - 16386},
  };
  for (const whole_case& c : cases) {
    SCOPED_TRACE(c.name);
    properties[property] = {utf8_atom, 8, bytes_of(c.size)};
    incoming_transfer t;
    begin(t, c.limit);
    EXPECT_TRUE(t.ended);
    EXPECT_FALSE(t.broken);
    EXPECT_EQ(t.over, c.over);
    EXPECT_EQ(t.drained, c.drained);
    EXPECT_EQ(t.type, utf8_atom);
    EXPECT_EQ(t.data, bytes_of(c.kept));
    // The property is deleted, so that the owner sees the transfer end.
    EXPECT_EQ(properties.count(property), 0u);
  }
}

TEST_F(bounded_transfer, AnAnswerThatIsNotTextIsBroken) {
  struct broken_case {
    const char* name;
    bool exists;
    int format;
  };
  for (const broken_case& c :
       {broken_case{"no property where the owner pointed", false, 8},
        broken_case{"32-bit items", true, 32}, broken_case{"16-bit items", true, 16}}) {
    SCOPED_TRACE(c.name);
    properties.clear();
    if (c.exists) properties[property] = {utf8_atom, c.format, bytes_of(64)};
    incoming_transfer t;
    begin(t, 100);
    EXPECT_TRUE(t.broken);
    EXPECT_TRUE(t.ended);
    EXPECT_EQ(t.data, "");
  }
}

TEST_F(bounded_transfer, PiecesWithinTheBoundArriveWholeAndBeyondItAreDrainedToTheEnd) {
  struct pieces_case {
    const char* name;
    std::vector<size_t> pieces;
    size_t limit;
    bool over;
    size_t drained;
  };
  const pieces_case cases[] = {
      {"within", {60, 40}, 100, false, 0},
      {"one byte beyond", {60, 41}, 100, true, 1},
      {"beyond, then more", {60, 41, 50}, 100, true, 51},
      {"beyond in the first piece", {150, 10}, 100, true, 60},
  };
  for (const pieces_case& c : cases) {
    SCOPED_TRACE(c.name);
    announce_incr();
    incoming_transfer t;
    begin(t, c.limit);
    // Deleting the announcement asks for the first piece.
    EXPECT_TRUE(t.pieces);
    EXPECT_FALSE(t.ended);
    EXPECT_EQ(properties.count(property), 0u);
    size_t sent = 0;
    for (size_t n : c.pieces) {
      EXPECT_TRUE(piece(t, bytes_of(n, sent)));
      sent += n;
      EXPECT_FALSE(t.ended);
      // Each piece is deleted at once: the owner's sign for the next one.
      EXPECT_EQ(properties.count(property), 0u);
    }
    EXPECT_TRUE(piece(t, ""));
    EXPECT_TRUE(t.ended);
    EXPECT_EQ(t.over, c.over);
    EXPECT_EQ(t.drained, c.drained);
    EXPECT_EQ(t.data, bytes_of(std::min(sent, c.limit)));
    // Another property's change, or a deletion, is none of its business.
    XPropertyEvent other{};
    other.window = window;
    other.atom = property + 1;
    other.state = PropertyNewValue;
    EXPECT_FALSE(platform::transfer_piece(t, other));
  }
}

TEST_F(bounded_transfer, AnOwnerThatKeepsSendingBeyondTheBoundIsLeft) {
  struct stall_case {
    const char* name;
    long age_ms;     // since the transfer began
    size_t drained;  // bytes drained already
  };
  for (const stall_case& c : {stall_case{"for too long", platform::transfer_drain_ms + 1, 0},
                              stall_case{"too much", 0, platform::transfer_drain_bytes + 1}}) {
    SCOPED_TRACE(c.name);
    announce_incr();
    incoming_transfer t;
    begin(t, 10);
    EXPECT_TRUE(piece(t, bytes_of(20)));
    ASSERT_TRUE(t.over);
    t.started_ms -= c.age_ms;
    t.drained += c.drained;
    const int deletes_before = deletes;
    EXPECT_TRUE(piece(t, bytes_of(20)));
    EXPECT_TRUE(t.ended);
    // Left as it is: not read, not asked for more.
    EXPECT_EQ(deletes, deletes_before);
    EXPECT_EQ(t.data, bytes_of(10));
  }
  // A piece within the bound is read whatever the time.
  announce_incr();
  incoming_transfer t;
  begin(t, 100);
  t.started_ms -= platform::transfer_drain_ms + 1;
  EXPECT_TRUE(piece(t, bytes_of(20)));
  EXPECT_FALSE(t.ended);
  EXPECT_TRUE(piece(t, ""));
  EXPECT_EQ(t.data, bytes_of(20));
}

}  // namespace
