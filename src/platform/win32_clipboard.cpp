// The clipboard on Windows, as Unicode text: a copy offers the selected
// text, a paste reads it. Another program may hold the clipboard for a
// moment: what cannot be done at once is tried again from a timer of the
// program window, in the order asked.

// windows.h first: the system's other headers build on it.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/private/win32_window_system.h"

namespace platform {

// ---- the clipboard, as Unicode text ------------------------------------

namespace {

std::wstring wide_from_utf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string utf8_from_wide(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  int n =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

}  // namespace

namespace {

// Another program may hold the clipboard for a moment (a clipboard
// manager reading it, a copy of its own): what could not be done at once
// is tried again from a timer of the window, in the order asked, without
// holding up the window's messages meanwhile.
struct clipboard_job {
  bool copy = true;
  std::wstring text;                                   // copy: CR LF line ends
  void (*deliver)(const std::string& utf8) = nullptr;  // paste
  DWORD first_try_ms = 0;
};
std::vector<clipboard_job> clipboard_jobs;
constexpr UINT_PTR clipboard_retry_timer = 0x5A57;
constexpr UINT clipboard_retry_ms = 10;
// How long a held clipboard is waited for before the job is given up.
constexpr DWORD clipboard_patience_ms = 2000;

void copy_now(const std::wstring& text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (block == nullptr) return;
  auto* target = static_cast<wchar_t*>(GlobalLock(block));
  if (target == nullptr) {
    GlobalFree(block);
    return;
  }
  std::copy(text.begin(), text.end(), target);
  target[text.size()] = L'\0';
  GlobalUnlock(block);
  EmptyClipboard();
  // Once set, the block is the system's.
  if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) GlobalFree(block);
}

std::string clipboard_text_now() {
  std::string text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      // Up to the terminating zero, and never past the block nor past what
      // a paste types: paste_character_limit characters, each up to two
      // UTF-16 units (a surrogate pair) or a CR LF line end.
      constexpr size_t paste_units = paste_character_limit * 2;
      size_t limit = std::min(GlobalSize(data) / sizeof(wchar_t), paste_units);
      size_t length = 0;
      while (length < limit && wide[length] != L'\0') ++length;
      text = utf8_from_wide(wide, length);
      GlobalUnlock(data);
    }
  }
  return text;
}

void CALLBACK retry_clipboard_jobs(HWND, UINT, UINT_PTR, DWORD);

// Does the waiting jobs in order while the clipboard can be had.
void run_clipboard_jobs() {
  HWND window = watched_program_window();
  while (!clipboard_jobs.empty()) {
    clipboard_job& job = clipboard_jobs.front();
    // The clipboard belongs to the window, so that a copied text stays offered.
    if (!OpenClipboard(window)) {
      if (GetTickCount() - job.first_try_ms < clipboard_patience_ms && window != nullptr &&
          SetTimer(window, clipboard_retry_timer, clipboard_retry_ms, retry_clipboard_jobs) != 0)
        return;
      clipboard_jobs.erase(clipboard_jobs.begin());
      continue;
    }
    clipboard_job done = std::move(job);
    clipboard_jobs.erase(clipboard_jobs.begin());
    std::string pasted;
    if (done.copy)
      copy_now(done.text);
    else
      pasted = clipboard_text_now();
    CloseClipboard();
    if (!done.copy && !pasted.empty() && done.deliver != nullptr) done.deliver(pasted);
  }
}

void CALLBACK retry_clipboard_jobs(HWND window, UINT, UINT_PTR timer, DWORD) {
  KillTimer(window, timer);
  run_clipboard_jobs();
}

void add_clipboard_job(clipboard_job job) {
  job.first_try_ms = GetTickCount();
  clipboard_jobs.push_back(std::move(job));
  // Behind a job that waits for the clipboard, a new one waits its turn.
  if (clipboard_jobs.size() == 1) run_clipboard_jobs();
}

}  // namespace

void set_clipboard_text(const std::string& utf8) {
  clipboard_job job;
  // Windows text has its lines ended by CR LF.
  for (wchar_t c : wide_from_utf8(utf8)) {
    if (c == L'\n') job.text += L'\r';
    job.text += c;
  }
  add_clipboard_job(std::move(job));
}

void request_paste(void (*deliver)(const std::string& utf8)) {
  clipboard_job job;
  job.copy = false;
  job.deliver = deliver;
  add_clipboard_job(std::move(job));
}

void cancel_pastes() {
  // The pastes not yet read; copies still go to the clipboard.
  clipboard_jobs.erase(std::remove_if(clipboard_jobs.begin(), clipboard_jobs.end(),
                                      [](const clipboard_job& job) { return !job.copy; }),
                       clipboard_jobs.end());
}

}  // namespace platform
