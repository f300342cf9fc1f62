#include "headless_run.h"

#include <sstream>

#ifndef CALC_HEADLESS_PATH
#define CALC_HEADLESS_PATH "calc_headless"
#endif

std::string headless_screen::row(int r) const {
  if (r < 1 || r > static_cast<int>(rows.size())) return std::string();
  std::string s = rows[r - 1];
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string round_script(const std::string& capital, const std::string& rate,
                         const std::string& periods, const std::string& term) {
  return "type " + capital + "\nkey Enter\ntype " + rate + "\nkey Enter\ntype " + periods +
         "\nkey Enter\ntype " + term + "\nkey Enter\n";
}

headless_run run_headless(const std::string& script, const std::string& answers, int timeout_ms,
                          const std::vector<std::string>& args) {
  headless_run run;
  std::vector<std::string> all_args;
  if (!answers.empty()) {
    all_args.push_back("--answers");
    all_args.push_back(answers);
  }
  for (const auto& a : args) all_args.push_back(a);
  run.process = run_child(CALC_HEADLESS_PATH, all_args, script, timeout_ms);

  std::istringstream out(run.process.out);
  std::string line;
  while (std::getline(out, line)) {
    if (line == "--- screen") {
      headless_screen screen;
      while (std::getline(out, line) && line != "---") {
        if (line.rfind("cursor ", 0) == 0) {
          std::istringstream c(line.substr(7));
          std::string visible_word;
          c >> screen.cursor_row >> screen.cursor_column >> visible_word >> screen.cursor_visible;
        } else if (line.rfind("attributes ", 0) == 0) {
          std::istringstream a(line.substr(11));
          std::string hex, blink_word;
          int blink = 1;
          a >> hex >> blink_word >> blink;
          for (size_t i = 0; i + 1 < hex.size(); i += 2)
            screen.attributes.push_back(
                static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
          screen.blink_enabled = blink != 0;
        } else {
          screen.rows.push_back(line);
        }
      }
      run.screens.push_back(screen);
    } else if (line.rfind("state ", 0) == 0) {
      run.states.push_back(line.substr(6));
    }
  }
  std::istringstream err(run.process.err);
  while (std::getline(err, line)) {
    if (line.rfind("[message box] ", 0) != 0) continue;
    headless_box box;
    size_t c0 = line.find("caption=\"") + 9;
    size_t c1 = line.find("\" style=", c0);
    box.caption = line.substr(c0, c1 - c0);
    std::istringstream rest(line.substr(c1 + 8));
    std::string style_text, answer_text;
    rest >> style_text >> answer_text;
    box.style = static_cast<unsigned>(std::stoul(style_text, nullptr, 16));
    box.answer = std::stoi(answer_text.substr(7));
    std::string text;
    bool first = true;
    while (std::getline(err, line) && line != "[end]") {
      if (!first) text += "\n";
      text += line;
      first = false;
    }
    box.text = text;
    run.boxes.push_back(box);
  }
  return run;
}
