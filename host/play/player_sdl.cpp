// The player's window through SDL2. The clock is SDL's millisecond counter; the loop
// sleeps in SDL_WaitEventTimeout until the next frame is due or an event comes.

#include <SDL2/SDL.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "host/play/playback.h"
#include "host/play/player.h"
#include "host/play/stage.h"

namespace quillora::host {

namespace {

// SDL falls back to drivers that show nothing (offscreen, dummy) when there is no
// display; unless asked for by name (SDL_VIDEODRIVER), that is no window.
bool ShowsNothing(const char* driver) {
  const std::string name = driver == nullptr ? "" : driver;
  return name == "offscreen" || name == "dummy" || name == "evdev";
}

// Holds stderr aside while SDL and the libraries under it start: they print their own
// notes there (libwayland's "XDG_RUNTIME_DIR is invalid or not set", a driver's
// warnings), which say nothing to the user of this program. What matters reaches the
// user through SDL_GetError, in the program's own words.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    sink_ = std::tmpfile();
    if (saved_ < 0 || sink_ == nullptr || ::dup2(::fileno(sink_), STDERR_FILENO) < 0) Restore();
  }
  ~QuietStderr() { Restore(); }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  void Restore() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      (void)::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
    if (sink_ != nullptr) {
      std::fclose(sink_);
      sink_ = nullptr;
    }
  }

  int saved_ = -1;
  std::FILE* sink_ = nullptr;
};

struct SdlSession {
  SdlSession() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      throw PlayError(std::string("cannot open a window: ") + SDL_GetError());
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (ShowsNothing(driver) && SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
      SDL_Quit();
      throw PlayError(std::string("cannot open a window: no display (SDL found only its \"") +
                      driver + "\" driver)");
    }
  }
  ~SdlSession() { SDL_Quit(); }
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;
};

struct WindowFree {
  void operator()(SDL_Window* window) const noexcept { SDL_DestroyWindow(window); }
};
struct RendererFree {
  void operator()(SDL_Renderer* renderer) const noexcept { SDL_DestroyRenderer(renderer); }
};
struct TextureFree {
  void operator()(SDL_Texture* texture) const noexcept { SDL_DestroyTexture(texture); }
};

template <typename Object, typename Free>
std::unique_ptr<Object, Free> Checked(Object* object, const char* what) {
  if (object == nullptr)
    throw PlayError(std::string("cannot open a window: ") + what + ": " + SDL_GetError());
  return std::unique_ptr<Object, Free>(object);
}

std::int64_t Now() { return static_cast<std::int64_t>(SDL_GetTicks64()); }

}  // namespace

void PlayAnimation(const Animation& animation, const PlayOptions& options) {
  const int scale = CheckedScale(animation, options);
  const int width = static_cast<int>(animation.canvasWidth) * scale;
  const int height = static_cast<int>(animation.canvasHeight) * scale;

  auto quiet = std::make_unique<QuietStderr>();  // until the window shows
  const SdlSession session;
  const std::string title = "quillora play - " + animation.name;
  const auto window = Checked<SDL_Window, WindowFree>(
      SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                       SDL_WINDOW_SHOWN),
      "window");
  const auto renderer =
      Checked<SDL_Renderer, RendererFree>(SDL_CreateRenderer(window.get(), -1, 0), "renderer");
  const auto texture = Checked<SDL_Texture, TextureFree>(
      SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                        width, height),
      "texture");
  quiet.reset();

  Playback playback(animation.DelaysMs(), options.loops, Now());
  StageView stage(animation, scale);
  bool exposed = true;
  while (true) {
    playback.Advance(Now());
    if (playback.Finished()) return;
    if (stage.Refresh(playback.Current(), playback.Paused()) || exposed) {
      SDL_UpdateTexture(texture.get(), nullptr, stage.Pixels().data(), width * 4);
      SDL_RenderClear(renderer.get());
      SDL_RenderCopy(renderer.get(), texture.get(), nullptr, nullptr);
      SDL_RenderPresent(renderer.get());
      exposed = false;
    }
    const std::int64_t wait =
        playback.Paused() ? 250 : std::clamp<std::int64_t>(playback.NextChangeMs() - Now(), 1, 250);
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(wait)) == 0) continue;
    do {
      switch (event.type) {
        case SDL_QUIT:
          return;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_EXPOSED) exposed = true;
          break;
        case SDL_KEYDOWN:
          switch (event.key.keysym.sym) {
            case SDLK_ESCAPE:
            case SDLK_q:
              return;
            case SDLK_SPACE:
              playback.TogglePause(Now());
              break;
            case SDLK_LEFT:
              playback.Step(-1);
              break;
            case SDLK_RIGHT:
              playback.Step(1);
              break;
            default:
              break;
          }
          break;
        default:
          break;
      }
    } while (SDL_PollEvent(&event) != 0);
  }
}

}  // namespace quillora::host
