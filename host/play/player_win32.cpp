// The player's window on Windows: a plain Win32 window that shows the stage with
// SetDIBitsToDevice. The clock is GetTickCount64; the loop sleeps in
// MsgWaitForMultipleObjects until the next frame is due or a message comes.

#include <windows.h>

#include <algorithm>
#include <string>

#include "host/play/playback.h"
#include "host/play/player.h"
#include "host/play/stage.h"

namespace quillora::host {

namespace {

// Names the window class for both RegisterClassExW and CreateWindowExW; the two must agree or no
// window can be created.
constexpr wchar_t kClassName[] = L"QuilloraPlayer";

// Milliseconds since the system started. Playback gets its times from this one clock at
// construction, on pause and in the loop, so they can be compared.
std::int64_t Now() { return static_cast<std::int64_t>(GetTickCount64()); }

// Links the window procedure to the locals of PlayAnimation, which own what the pointers refer to.
// The procedure sets closed and the loop ends on it.
struct WindowState {
  Playback* playback = nullptr;
  const StageView* stage = nullptr;
  bool closed = false;
};

// Converts in two calls: the first measures, the second fills. The length is passed explicitly, so
// no terminator is counted, and empty text or a failed measurement gives an empty title.
std::wstring Wide(const std::string& text) {
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

void Paint(HWND window, const StageView& stage) {
  // BeginPaint also marks the window as up to date; without it Windows would keep sending
  // WM_PAINT.
  PAINTSTRUCT paint;
  HDC context = BeginPaint(window, &paint);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = stage.Width();
  info.bmiHeader.biHeight = -stage.Height();  // rows top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;  // 0xAARRGGBB words are B, G, R, A in memory
  info.bmiHeader.biCompression = BI_RGB;
  // Copies one to one, since RenderStage has already applied the scale.
  SetDIBitsToDevice(context, 0, 0, static_cast<DWORD>(stage.Width()),
                    static_cast<DWORD>(stage.Height()), 0, 0, 0, static_cast<UINT>(stage.Height()),
                    stage.Pixels().data(), &info, DIB_RGB_COLORS);
  EndPaint(window, &paint);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE carries the last argument of CreateWindowExW. Storing it here lets later messages
  // find the state; those that come earlier see null and get the default handling.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (state == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT:
      Paint(window, *state->stage);
      return 0;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_SPACE:
          state->playback->TogglePause(Now());
          return 0;
        case VK_LEFT:
          // Stepping does not repaint by itself: once the messages are drained, the loop's Refresh
          // sees the new frame and invalidates the window.
          state->playback->Step(-1);
          return 0;
        case VK_RIGHT:
          state->playback->Step(1);
          return 0;
        case VK_ESCAPE:
        case 'Q':
          // Sends WM_DESTROY before it returns, so closed is already set when the loop tests it.
          // The close button ends up there too, through the default handling of WM_CLOSE.
          DestroyWindow(window);
          return 0;
        default:
          break;
      }
      break;
    case WM_DESTROY:
      state->closed = true;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void PlayAnimation(const Animation& animation, const PlayOptions& options) {
  const int scale = CheckedScale(animation, options);
  Playback playback(animation.DelaysMs(), options.loops, Now());
  StageView stage(animation, scale);
  // Draws the first picture before the window exists, so that the first WM_PAINT finds pixels to
  // copy.
  stage.Refresh(playback.Current(), playback.Paused());
  WindowState state{&playback, &stage, false};

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.lpszClassName = kClassName;
  RegisterClassExW(&windowClass);  // fails harmlessly when already registered

  // Without a sizing border or maximize box the user cannot resize the window, so the client area
  // keeps the size of the stage.
  constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT frame{0, 0, stage.Width(), stage.Height()};
  // Grows the client rectangle by borders and caption. Left and top become negative, which is why
  // the size below is taken as a difference.
  AdjustWindowRect(&frame, kStyle, FALSE);
  const std::wstring title = Wide("quillora play - " + animation.name);
  HWND window = CreateWindowExW(0, kClassName, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                nullptr, instance, &state);
  if (window == nullptr) {
    throw PlayError("cannot open a window (error " + std::to_string(GetLastError()) + ")");
  }
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);

  while (!state.closed) {
    playback.Advance(Now());
    if (playback.Finished()) {
      DestroyWindow(window);
      break;
    }
    // No background erase is requested, because the picture covers the whole client area and
    // erasing would flicker.
    if (stage.Refresh(playback.Current(), playback.Paused()))
      InvalidateRect(window, nullptr, FALSE);
    // A frame due in 40 ms waits 40, an overdue one waits 1, and one due in 900 waits 250 and goes
    // round again.
    const std::int64_t wait =
        playback.Paused() ? 250 : std::clamp<std::int64_t>(playback.NextChangeMs() - Now(), 1, 250);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(wait), QS_ALLINPUT);
    MSG message;
    // Empties the queue before waiting again, since the wait wakes for new input and not for
    // messages already seen there.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace quillora::host
