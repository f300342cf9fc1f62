// The real program in --lines mode over pipes: transcripts, refused keys,
// keys and pastes as a terminal sends them, the end of input at each kind
// of wait, and the error box answered from standard input.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "child_process.h"

namespace {

const std::string program = ZW_PROGRAM_PATH;

child_result run_lines(const std::string& input) {
  return run_child(program, {"--lines"}, input, 30000, {"DISPLAY="});
}

const std::string round_1 =
    "Zukunftswert einer Kapitalanlage\n"
    "\n"
    "Anfangskapital? 1000\n"
    "Nominalzinsfuss? 5\n"
    "Abrechnungsperiode? 1\n"
    "Anzahl der Jahre? 10,6\n"
    "Zukunftswert 1669.12\n"
    "\n";

TEST(line_mode, transcript_of_rounds) {
  child_result r = run_lines("1000\n5\n1\n10,6\n1\n2000\n3\n12\n5,0\n0\n");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, round_1 +
                       "noch einmal? (J=1 N=0)? 1\n"
                       "Zukunftswert einer Kapitalanlage\n"
                       "\n"
                       "Anfangskapital? 2000\n"
                       "Nominalzinsfuss? 3\n"
                       "Abrechnungsperiode? 12\n"
                       "Anzahl der Jahre? 5,0\n"
                       "Zukunftswert 2323.24\n"
                       "\n"
                       "noch einmal? (J=1 N=0)? 0\n"
                       "\n"
                       "Press any key to continue\n");
  EXPECT_EQ(r.err, "");
}

// Enter at the key wait after the result is taken by the question too, as
// in the window: its line is written and the screen cleared with no wait in
// between, and the transcript still has the line.
TEST(line_mode, a_line_cleared_without_a_wait_is_still_printed) {
  child_result r = run_lines("1000\n5\n1\n10,6\n\n");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, round_1 +
                       "noch einmal? (J=1 N=0)?\n"
                       "\n"
                       "Press any key to continue\n");
}

TEST(line_mode, refused_characters_are_refused_as_in_the_window) {
  // Letters and a comma in a one-value field: the line editor refuses them.
  child_result r = run_lines("1x0a,00\r\n5\n1\n10,6\n0\n");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out.substr(0, round_1.size()), round_1);
}

// Delete, Page Down and F5 as a terminal sends them are keys that the line
// editor takes as in the window (none of them changes the field), and a
// bracketed paste is typed as the paste road types it ("\r\n" one Enter);
// nothing of a sequence is typed as digits.
TEST(line_mode, escape_sequences_and_pastes_are_keys) {
  const char* inputs[] = {
      "1000\x1b[3~\n5\x1b[6~\n1\n10,6\x1b[15~\n0\n",
      "\x1b[200~1000\r\n5\x1b[201~\n1\n\x1b[200~10,6\x1b[201~\r\n0\n",
  };
  for (const char* input : inputs) {
    child_result r = run_lines(input);
    ASSERT_FALSE(r.timed_out) << input;
    EXPECT_EQ(r.exit_status, 0) << input;
    EXPECT_EQ(r.out.substr(0, round_1.size()), round_1) << input;
    EXPECT_EQ(r.err, "") << input;
  }
}

// After the result the program waits for any key: whether the last bytes
// were a key shows in where the end of input finds the program. UTF-8 as
// the full screen's decoder reads it, and an ESC at the very end of input
// is Escape, not left waiting for the rest of a sequence.
TEST(line_mode, the_last_bytes_as_a_key_or_none) {
  struct last_case {
    const char* bytes;
    const char* last_line;
  };
  const last_case cases[] = {
      {"\xc3\xc3\xa4", "noch einmal? (J=1 N=0)? "},  // a broken lead byte, then an ä
      {"\xe0\x82\xa0", "Zukunftswert 1669.12"},      // an overlong form: no character
      {"\x1b", "noch einmal? (J=1 N=0)? "},         {"\x1b[", "noch einmal? (J=1 N=0)? "},  // Alt+[
      {"\x1b[1;", "Zukunftswert 1669.12"},  // a cut-off sequence: dropped
  };
  for (const auto& c : cases) {
    child_result r = run_lines(std::string("1000\n5\n1\n10,6\n") + c.bytes);
    ASSERT_FALSE(r.timed_out) << c.bytes;
    EXPECT_EQ(r.exit_status, 2) << c.bytes;
    std::string out = r.out;
    ASSERT_FALSE(out.empty());
    out.pop_back();  // the last line's end
    EXPECT_EQ(out.substr(out.rfind('\n') + 1), c.last_line) << c.bytes << "\n" << r.out;
  }
}

TEST(line_mode, end_of_input_at_each_kind_of_wait) {
  struct end_case {
    const char* input;
    int status;
    const char* last_line;
  };
  const end_case cases[] = {
      {"", 2, "Anfangskapital? "},                                // an input field
      {"1000\n5\n1\n10,6\n", 2, "Zukunftswert 1669.12"},          // the key wait
      {"1000\n5\n1\n10,6\n0\n", 0, "Press any key to continue"},  // the closing prompt
  };
  for (const auto& c : cases) {
    child_result r = run_lines(c.input);
    ASSERT_FALSE(r.timed_out) << c.input;
    EXPECT_EQ(r.exit_status, c.status) << c.input;
    std::string out = r.out;
    ASSERT_FALSE(out.empty());
    out.pop_back();  // the last line's end
    EXPECT_EQ(out.substr(out.rfind('\n') + 1), c.last_line) << r.out;
    EXPECT_EQ(r.err, c.status == 0
                         ? ""
                         : "zukunftswert: input ended while the program was waiting for it\n")
        << c.input;
  }
}

TEST(line_mode, the_error_box_answered_from_input) {
  const std::string box =
      "Unhandled Error #5 - zukunftswert\nLine: 18 (in main module)\nIllegal function "
      "call\nContinue?\n";
  // J: go on (the statement after the failed one prints Z = 0); keys that
  // answer nothing are passed over.
  child_result yes = run_lines("1000\n-300\n1\n0,6\nxJ\n0\n");
  ASSERT_FALSE(yes.timed_out);
  EXPECT_EQ(yes.err, box);
  EXPECT_NE(yes.out.find("Zukunftswert 0\n"), std::string::npos) << yes.out;
  EXPECT_EQ(yes.exit_status, 0);
  // N: the program ends there, with status 0.
  child_result no = run_lines("1000\n-300\n1\n0,6\nn\n");
  ASSERT_FALSE(no.timed_out);
  EXPECT_EQ(no.err, box);
  EXPECT_EQ(no.out.find("Zukunftswert 0"), std::string::npos) << no.out;
  EXPECT_EQ(no.exit_status, 0);
  // The end of input gives no answer: the program goes on and ends for
  // want of input.
  child_result none = run_lines("1000\n-300\n1\n0,6\n");
  ASSERT_FALSE(none.timed_out);
  EXPECT_EQ(none.exit_status, 2);
}

// `yes 1 | zukunftswert --lines`: the program reads its input only as fast
// as it uses it, so its memory stays where it was after the first rounds.
TEST(line_mode, endless_input_leaves_memory_flat) {
  endless_input_run run = feed_endlessly(program, {"--lines"}, {"DISPLAY="}, "1\n", "noch einmal?",
                                         3, 30000, 12000, 250, [](pid_t child) { return child; });
  ASSERT_TRUE(run.warmed_up) << run.err;
  EXPECT_FALSE(run.ended) << run.err;
  ASSERT_GT(run.baseline_kib, 0);
  EXPECT_LT(run.peak_kib - run.baseline_kib, 4096) << run.samples;
}

// `yes 1 | zukunftswert --lines | head -1`: once the reader has gone the
// program ends at its next write, as a filter ends, by SIGPIPE (also when
// it was started with SIGPIPE ignored, as this test's children are) and
// without a word.
TEST(line_mode, ends_when_its_reader_does) {
  reader_gone_run run = feed_until_reader_leaves(program, {"--lines"}, {"DISPLAY="}, "1\n", 10000);
  ASSERT_TRUE(run.closed) << run.first_line << run.err;
  EXPECT_EQ(run.first_line, "Zukunftswert einer Kapitalanlage\n");
  ASSERT_TRUE(run.ended) << "still running 10 s after its reader left";
  EXPECT_TRUE(run.signal == SIGPIPE || run.exit_status == 141)
      << "status " << run.exit_status << ", signal " << run.signal;
  EXPECT_EQ(run.err, "");
}

// Standard output on a full disk: one line on standard error and the
// output error status, not the status of a round that went well.
TEST(line_mode, a_full_disk_is_an_error) {
  child_result r = run_child("/bin/sh", {"-c", "exec \"$0\" --lines >/dev/full", program},
                             "1000\n5\n1\n10,6\n0\n", 30000, {"DISPLAY="});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 74);
  EXPECT_EQ(r.err, "zukunftswert: cannot write standard output: No space left on device\n");
}

}  // namespace
