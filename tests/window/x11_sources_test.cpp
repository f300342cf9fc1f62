// The program window's X11 event sources on a private Xvfb: files dropped
// with the XDND protocol, and raw mouse motion from XInput 2.
// GoogleTest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/private/x11_window_system.h"
#include "x11_session.h"
#include "xdnd_source.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

xvfb_server* server = nullptr;

// One display for the whole file; the connections of a test live and die
// with it.
class x11_sources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The pump thread and the test thread each use their own connections.
    XInitThreads();
    server = new xvfb_server;
    if (!server->start()) {
      delete server;
      server = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override { ASSERT_NE(server, nullptr) << "Xvfb did not start"; }
};

// A window of the "window library's" connection, a drop target of ours on
// a second connection, and a thread that reads our connection one event
// at a time as the program's loop will.
class drop_test : public x11_sources {
 protected:
  Display* library = nullptr;
  Display* ours = nullptr;
  Window window = None;
  platform::drop_target* target = nullptr;
  std::atomic<bool> accepting{true};
  std::atomic<bool> stop{false};
  std::mutex drops_mutex;
  std::vector<std::vector<std::string>> drops;
  std::thread pump;

  void SetUp() override {
    x11_sources::SetUp();
    library = XOpenDisplay(server->name.c_str());
    ours = XOpenDisplay(server->name.c_str());
    ASSERT_TRUE(library && ours);
    window = XCreateSimpleWindow(library, DefaultRootWindow(library), 0, 0, 640, 400, 0, 0, 0);
    XMapWindow(library, window);
    XSync(library, False);
    target = platform::drop_target_attach(ours, window);
    ASSERT_NE(target, nullptr);
    pump = std::thread([this] {
      pollfd p{ConnectionNumber(ours), POLLIN, 0};
      while (!stop) {
        while (XPending(ours) > 0) {
          XEvent e;
          XNextEvent(ours, &e);
          // Held while the event is handled, so that once the source has
          // seen XdndFinished the paths handed out are already recorded.
          std::lock_guard<std::mutex> lock(drops_mutex);
          std::vector<std::string> paths;
          if (platform::drop_target_handle(target, e, accepting, paths) && !paths.empty())
            drops.push_back(paths);
        }
        poll(&p, 1, 20);
      }
    });
  }

  void TearDown() override {
    stop = true;
    if (pump.joinable()) pump.join();
    if (target) platform::drop_target_detach(target);
    if (ours) XCloseDisplay(ours);
    if (library) XCloseDisplay(library);
  }

  std::vector<std::vector<std::string>> taken() {
    std::lock_guard<std::mutex> lock(drops_mutex);
    return drops;
  }

  xdnd_outcome drop(const std::string& uri_list, const xdnd_drop_options& options = {}) {
    return xdnd_drop(server->name, window, uri_list, options);
  }

  long property(Window w, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long value = 0;
    if (XGetWindowProperty(library, w, XInternAtom(library, name, False), 0, 1, False, type,
                           &actual, &format, &count, &after, &data) == Success &&
        data) {
      if (count == 1 && format == 32) value = *reinterpret_cast<long*>(data);
      XFree(data);
    }
    return value;
  }
};

// A folder of real files that is removed afterwards.
struct temporary_folder {
  fs::path path;
  temporary_folder() {
    char pattern[] = "/tmp/zw-drop-XXXXXX";
    path = mkdtemp(pattern);
  }
  std::string file(const std::string& name) {
    fs::path p = path / name;
    std::ofstream(p) << "x\n";
    return p.string();
  }
  ~temporary_folder() { fs::remove_all(path); }
};

TEST_F(drop_test, window_and_proxy_announce_the_proxy) {
  const Window proxy = static_cast<Window>(property(window, "XdndProxy", XA_WINDOW));
  ASSERT_NE(proxy, None);
  EXPECT_NE(proxy, window);
  EXPECT_EQ(static_cast<Window>(property(proxy, "XdndProxy", XA_WINDOW)), proxy);
  EXPECT_EQ(property(window, "XdndAware", XA_ATOM), 5);
  EXPECT_EQ(property(proxy, "XdndAware", XA_ATOM), 5);

  // Detaching takes the announcement back from the window.
  stop = true;
  pump.join();
  platform::drop_target_detach(target);
  target = nullptr;
  XSync(library, False);
  EXPECT_EQ(property(window, "XdndProxy", XA_WINDOW), 0);
  EXPECT_EQ(property(window, "XdndAware", XA_ATOM), 0);
}

TEST_F(drop_test, dropped_files_come_out_as_local_paths) {
  temporary_folder folder;
  const std::vector<std::string> files = {folder.file("Zinsen 2026.txt"),
                                          folder.file("Zins\xC3\xA4tze 2026.txt")};
  const xdnd_outcome out = drop(uri_list_for(files));
  EXPECT_EQ(out.error, "");
  EXPECT_TRUE(out.accepted);
  EXPECT_EQ(out.status_action, "XdndActionCopy");
  EXPECT_TRUE(out.finished_accepted);
  EXPECT_EQ(out.finished_action, "XdndActionCopy");
  const auto got = taken();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], files);
  for (const auto& f : got[0]) EXPECT_TRUE(fs::exists(f)) << f;

  // The next drag is a drop of its own.
  const xdnd_outcome again = drop(uri_list_for({files[1]}));
  EXPECT_TRUE(again.finished_accepted);
  ASSERT_EQ(taken().size(), 2u);
  EXPECT_EQ(taken()[1], std::vector<std::string>{files[1]});
}

TEST_F(drop_test, list_keeps_local_files_only) {
  const std::string list =
      "# dragged from a file manager\r\n"
      "file:///srv/a.txt\r\n"
      "http://example.org/b.txt\r\n"
      "file://fileserver/share/c.txt\r\n"
      "\r\n"
      "file://localhost/srv/d%20e.txt\r\n";
  const xdnd_outcome out = drop(list);
  EXPECT_TRUE(out.finished_accepted);
  ASSERT_EQ(taken().size(), 1u);
  EXPECT_EQ(taken()[0], (std::vector<std::string>{"/srv/a.txt", "/srv/d e.txt"}));

  // A list without any local file takes nothing, and says so.
  const xdnd_outcome remote = drop("http://example.org/b.txt\r\n");
  EXPECT_TRUE(remote.finished_seen);
  EXPECT_FALSE(remote.finished_accepted);
  EXPECT_EQ(remote.finished_action, "");
  EXPECT_EQ(taken().size(), 1u);
}

TEST_F(drop_test, a_large_list_arrives_whole) {
  // Far more than one read of the property returns.
  std::vector<std::string> files;
  for (int i = 0; i < 4000; ++i) {
    char name[160];
    std::snprintf(name, sizeof name, "/srv/archiv/Jahresabschluss Zinsen %05d %s.txt", i,
                  std::string(60, 'x').c_str());
    files.push_back(name);
  }
  const std::string list = uri_list_for(files);
  ASSERT_GT(list.size(), 400000u);
  // At once, and in pieces as a source hands out large selections.
  for (size_t piece : {size_t{0}, size_t{4096}}) {
    const xdnd_outcome out = drop(list, {.incremental_piece = piece, .timeout_ms = 20000});
    EXPECT_EQ(out.error, "") << "piece " << piece;
    EXPECT_TRUE(out.finished_accepted) << "piece " << piece;
    const auto got = taken();
    ASSERT_FALSE(got.empty()) << "piece " << piece;
    EXPECT_EQ(got.back(), files) << "piece " << piece;
    std::lock_guard<std::mutex> lock(drops_mutex);
    drops.clear();
  }
}

TEST_F(drop_test, a_list_beyond_one_mebibyte_is_declined_whole) {
  // Lines of 100 bytes: up to the bound, and one line more.
  const std::string line = "file:///srv/" + std::string(86, 'q') + "\r\n";
  ASSERT_EQ(line.size(), 100u);
  std::string within;
  while (within.size() + line.size() <= (1u << 20)) within += line;
  const size_t files = within.size() / line.size();
  for (size_t piece : {size_t{0}, size_t{65536}}) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    const xdnd_outcome taken_out = drop(within, {.incremental_piece = piece});
    EXPECT_TRUE(taken_out.finished_accepted) << taken_out.error;
    ASSERT_EQ(taken().size(), 1u);
    EXPECT_EQ(taken()[0].size(), files);
    const xdnd_outcome declined = drop(within + line, {.incremental_piece = piece});
    EXPECT_EQ(declined.error, "");
    EXPECT_TRUE(declined.finished_seen);
    EXPECT_FALSE(declined.finished_accepted);
    EXPECT_TRUE(declined.transfer_ended);
    EXPECT_EQ(taken().size(), 1u);
    std::lock_guard<std::mutex> lock(drops_mutex);
    drops.clear();
  }
}

TEST_F(drop_test, more_than_three_types_are_read_from_the_type_list) {
  xdnd_drop_options options;
  options.types = {"text/plain", "UTF8_STRING", "STRING", "application/x-other", "text/uri-list"};
  const xdnd_outcome out = drop("file:///srv/a.txt\r\n", options);
  EXPECT_TRUE(out.accepted);
  EXPECT_TRUE(out.finished_accepted);
  ASSERT_EQ(taken().size(), 1u);
  EXPECT_EQ(taken()[0], std::vector<std::string>{"/srv/a.txt"});
}

// A declined list still drains from its source while the next drag drops:
// the next list, itself in pieces, is read whole and alone, none of the
// first source's pieces mixed in.
TEST_F(drop_test, a_drop_while_a_declined_list_drains_reads_only_its_own_list) {
  std::string many;
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) {
    paths.push_back("/srv/zwei/datei" + std::to_string(i) + ".txt");
    many += "file://" + paths.back() + "\r\n";
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::atomic<bool> sent{false};
    xdnd_drop_options endless;
    endless.incremental_piece = 64u << 10;
    endless.endless = true;
    endless.timeout_ms = 10000;
    endless.data_sent = &sent;
    xdnd_outcome first;
    std::thread source([&] { first = drop("file:///srv/eins.txt\r\n", endless); });
    // Its list announced, the first drop is read, declined past the bound
    // and drained for up to five seconds: the second comes meanwhile.
    const bool first_sent = wait_patiently([&] { return sent.load(); }, 10000);
    xdnd_outcome second;
    if (first_sent) second = drop(many, {.incremental_piece = 97});
    source.join();
    ASSERT_TRUE(first_sent);
    EXPECT_EQ(second.error, "");
    EXPECT_TRUE(second.finished_accepted);
    EXPECT_FALSE(first.finished_accepted);
    const auto got = taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], paths);
    std::lock_guard<std::mutex> lock(drops_mutex);
    drops.clear();
  }
}

TEST_F(drop_test, refused_drops_yield_nothing) {
  struct refusal {
    const char* what;
    bool accepting;
    std::vector<std::string> types;
  };
  const refusal cases[] = {
      {"not accepting", false, {"text/uri-list"}},
      {"text only", true, {"text/plain"}},
      {"four types, none a file list", true, {"text/plain", "STRING", "UTF8_STRING", "TEXT"}},
  };
  for (const auto& c : cases) {
    accepting = c.accepting;
    xdnd_drop_options options;
    options.types = c.types;
    // A well-behaved source leaves on the refusal.
    const xdnd_outcome left = drop("file:///srv/a.txt\r\n", options);
    EXPECT_TRUE(left.status_seen) << c.what;
    EXPECT_FALSE(left.accepted) << c.what;
    EXPECT_EQ(left.status_action, "") << c.what;
    // One that drops anyway is told that nothing was taken.
    options.drop_when_refused = true;
    const xdnd_outcome dropped = drop("file:///srv/a.txt\r\n", options);
    EXPECT_TRUE(dropped.finished_seen) << c.what << ": " << dropped.error;
    EXPECT_FALSE(dropped.finished_accepted) << c.what;
    EXPECT_TRUE(taken().empty()) << c.what;
  }
  // Accepting again, the same window takes the next drop.
  accepting = true;
  EXPECT_TRUE(drop("file:///srv/a.txt\r\n").finished_accepted);
  EXPECT_EQ(taken().size(), 1u);
}

// ---- raw motion ---------------------------------------------------------------

struct motion {
  int32_t dx, dy;
};

// Raw motion read from d until the deadline, one event at a time.
std::vector<motion> read_motion(Display* d, int opcode, int want, int timeout_ms) {
  std::vector<motion> got;
  const auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  while (static_cast<int>(got.size()) < want && clock_type::now() < deadline) {
    if (XPending(d) == 0) {
      poll(&p, 1, 20);
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    int32_t dx = 0, dy = 0;
    if (platform::raw_motion_read(d, opcode, e, dx, dy)) got.push_back({dx, dy});
  }
  return got;
}

bool operator==(motion a, motion b) { return a.dx == b.dx && a.dy == b.dy; }
std::ostream& operator<<(std::ostream& o, motion m) {
  return o << "(" << m.dx << ", " << m.dy << ")";
}

TEST_F(x11_sources, raw_motion_of_xtest_pointer_moves) {
  Display* ours = XOpenDisplay(server->name.c_str());
  Display* mover = XOpenDisplay(server->name.c_str());
  ASSERT_TRUE(ours && mover);
  int opcode = 0;
  ASSERT_TRUE(platform::raw_motion_select(ours, opcode));
  XSync(ours, False);

  // Xvfb's XTest pointer reports an absolute move with the new position
  // itself as its raw values, not the distance moved.
  XTestFakeMotionEvent(mover, 0, 400, 300, CurrentTime);
  XSync(mover, False);
  EXPECT_EQ(read_motion(ours, opcode, 1, 3000), (std::vector<motion>{{400, 300}}));

  // Relative moves come as they were made, one event each; a move along
  // one axis only still reads as x and y.
  const std::vector<motion> moves = {{5, -3}, {-20, 0}, {0, 12}, {1, 1}};
  for (auto m : moves) {
    XTestFakeRelativeMotionEvent(mover, m.dx, m.dy, CurrentTime);
    XSync(mover, False);
  }
  EXPECT_EQ(read_motion(ours, opcode, 4, 3000), moves);

  // Other events of the connection are not raw motion.
  XEvent other;
  std::memset(&other, 0, sizeof other);
  other.type = ClientMessage;
  int32_t dx = 7, dy = 7;
  EXPECT_FALSE(platform::raw_motion_read(ours, opcode, other, dx, dy));

  XCloseDisplay(mover);
  XCloseDisplay(ours);
}

}  // namespace
