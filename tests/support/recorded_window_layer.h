// The window layer's calls recorded as text ("reshape 640x400", "post",
// "full screen", "swap") in place of freeglut's, for the renderer's unit
// tests; the real calls are put back afterwards.
#pragma once
#include <string>
#include <vector>

#include "display/renderer.h"

class recorded_window_layer {
 public:
  recorded_window_layer() : saved_(window_layer) {
    calls().clear();
    window_layer = {[](int w, int h) {
                      calls().push_back("reshape " + std::to_string(w) + "x" + std::to_string(h));
                    },
                    [] { calls().push_back("post"); }, [] { calls().push_back("full screen"); },
                    [] { calls().push_back("swap"); }};
  }
  ~recorded_window_layer() { window_layer = saved_; }
  recorded_window_layer(const recorded_window_layer&) = delete;
  recorded_window_layer& operator=(const recorded_window_layer&) = delete;

  // The calls since the start or the last clear.
  static std::vector<std::string>& calls() {
    static std::vector<std::string> recorded;
    return recorded;
  }

 private:
  window_layer_calls saved_;
};
