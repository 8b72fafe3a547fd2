#pragma once
// What the C++ library of Debian's emscripten (3.1.6) lacks of C++20 and the project
// uses: std::bit_cast and std::jthread. Read before every C++ file of the web build
// (-include); where the library has them, it changes nothing.

#include <version>

#include <thread>
#include <utility>

namespace std {

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
[[nodiscard]] constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
#endif

#if !defined(__cpp_lib_jthread)
// A thread that joins when it goes (no stop token: the project uses none). The page
// runs on one thread; code that would start another fails as std::thread does here.
class jthread {
 public:
  jthread() noexcept = default;
  template <class Function, class... Arguments>
  explicit jthread(Function&& function, Arguments&&... arguments)
      : thread_(std::forward<Function>(function), std::forward<Arguments>(arguments)...) {}
  jthread(jthread&&) noexcept = default;
  jthread& operator=(jthread&& other) noexcept {
    if (thread_.joinable()) thread_.join();
    thread_ = std::move(other.thread_);
    return *this;
  }
  ~jthread() {
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] bool joinable() const noexcept { return thread_.joinable(); }
  void join() { thread_.join(); }

 private:
  std::thread thread_;
};
#endif

}  // namespace std
