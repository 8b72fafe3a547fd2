// The plug-in and Velmara called from many threads at once: handles made on one thread
// and read and freed on another, and readers on one handle while another thread frees
// it. Run in the tsan preset these are the data-race checks; scripts/tsan-soak runs them
// long (QUILLORA_THREAD_CALLS in the environment overrides the built-in count).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugin/test_plugin_loader.h"
#include "velmara/velmara.hpp"

namespace quillora::tests {
namespace {

constexpr int kThreads = 16;
constexpr intptr_t kSentinel = 0x5EED5EED;

// Calls per thread: the build's count (smaller under the sanitizers), or the
// environment's for a long run.
int CallsPerThread() {
  const char* fromEnvironment = std::getenv("QUILLORA_THREAD_CALLS");
  if (fromEnvironment != nullptr && std::atoi(fromEnvironment) > 0) {
    return std::atoi(fromEnvironment);
  }
  return QUILLORA_THREAD_CALLS;
}

// Failures seen on any thread, reported on the test's thread at the end.
class Failures {
 public:
  void Add(std::string what) {
    std::lock_guard lock(mutex_);
    list_.push_back(std::move(what));
  }
  void ExpectNone() const {
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(list_.empty()) << list_.size() << " failures, first: " << list_.front();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> list_;
};

// A handle on its way from the thread that made it to the one that frees it.
struct Parcel {
  intptr_t handle;
  std::thread::id maker;
};

// One thread's inbox: others put handles in, its owner takes them out, waiting if empty.
class Mailbox {
 public:
  void Put(Parcel parcel) {
    {
      std::lock_guard lock(mutex_);
      parcels_.push_back(parcel);
    }
    ready_.notify_one();
  }
  Parcel Take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !parcels_.empty(); });
    const Parcel parcel = parcels_.front();
    parcels_.pop_front();
    return parcel;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Parcel> parcels_;
};

class PluginThreads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { plugin_ = std::make_unique<TestPlugin>(BuiltPluginPath()); }
  static void TearDownTestSuite() { plugin_.reset(); }

  static intptr_t MakeHandle(Failures& failures) {
    intptr_t slot = kSentinel;
    if (plugin_->GetImages()(&slot) != 1 || slot == kSentinel) {
      failures.Add(std::string("GetImages: ") + Velmara_LastError());
      return 0;
    }
    return slot;
  }

  static std::unique_ptr<TestPlugin> plugin_;
};
std::unique_ptr<TestPlugin> PluginThreads::plugin_;

// Every thread calls both exports and posts each handle it makes to the next thread's
// mailbox, so every handle is read and freed on another thread than the one that made
// it (and often after that thread has ended).
TEST_F(PluginThreads, HandlesAreReadAndFreedOnOtherThreads) {
  const int calls = CallsPerThread();
  const std::size_t before = Velmara::LiveHandleCount();
  Failures failures;
  const Velmara::ImageSet reference(MakeHandle(failures));
  ASSERT_NE(reference.Handle(), 0);
  const auto referencePixels = reference.FindBitmaps("bitmaps")->At(3).rgba;
  const std::string referenceConfig(*reference.FindString("config"));

  std::vector<Mailbox> mailboxes(kThreads);
  std::atomic<int> crossed = 0;
  std::atomic<int> freed = 0;
  auto check = [&](const Parcel& parcel) {
    if (parcel.handle == 0) return;  // GetImages failed; already counted
    if (parcel.maker != std::this_thread::get_id()) ++crossed;
    try {
      Velmara::ImageSet images(parcel.handle);
      if (images.Size() != 3 || images.FindString("config") != referenceConfig ||
          images.FindBitmaps("bitmaps")->Size() != 14 ||
          !std::ranges::equal(images.FindBitmaps("bitmaps")->At(3).rgba, referencePixels)) {
        failures.Add("an image set differs from the reference");
      }
      images.Reset();
      ++freed;
    } catch (const Velmara::Error& error) {
      failures.Add(error.what());
    }
  };

  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      Mailbox& next = mailboxes[(thread + 1) % kThreads];
      for (int call = 0; call < calls; ++call) {
        char* name = plugin_->GetName()();
        if (name == nullptr || std::strcmp(name, "Brindleway_16") != 0) failures.Add("GetName");
        ReleaseName(name);
        next.Put({MakeHandle(failures), std::this_thread::get_id()});
        check(mailboxes[thread].Take());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  failures.ExpectNone();
  const int total = kThreads * calls;
  EXPECT_EQ(freed.load(), total);
  EXPECT_EQ(crossed.load(), total) << "handles freed on the thread that made them";
  RecordProperty("handles_crossed", crossed.load());
  std::printf("%d of %d handles were read and freed on another thread\n", crossed.load(), total);
  EXPECT_EQ(Velmara::LiveHandleCount(), before + 1);  // the reference
}

// What one reader sees of a handle through the C ABI, checked against the built-in
// animation: every call either succeeds with the right values or, once the handle is
// freed, fails as a freed handle, and from then on only fails. Only values are read,
// never through the pointers the calls return, which die with the handle.
class HandleReader {
 public:
  HandleReader(intptr_t handle, Failures& failures) : handle_(handle), failures_(failures) {}

  // One round of reads; false once the handle was seen freed.
  bool Round() {
    std::size_t entries = 0;
    if (!Call(Velmara_ImageSetEntryCount(handle_, &entries))) return false;
    if (entries != 3) failures_.Add("entry count " + std::to_string(entries));
    std::size_t keyLength = 0;
    int32_t kind = 0;
    if (!Call(Velmara_ImageSetEntry(handle_, 2, nullptr, &keyLength, &kind))) return false;
    if (keyLength != 7 || kind != VELMARA_KIND_BITMAPS) failures_.Add("entry 2 is not bitmaps");
    std::size_t bitmaps = 0;
    if (!Call(Velmara_ImageSetBitmapCount(handle_, 2, &bitmaps))) return false;
    if (bitmaps != 14) failures_.Add("bitmap count " + std::to_string(bitmaps));
    int32_t found = 0;
    std::size_t at = 0;
    if (!Call(Velmara_ImageSetFindBitmap(handle_, 2, "5.png", 5, &found, &at))) return false;
    if (found != 1 || at != 9) failures_.Add("5.png not at 9");
    ++rounds_;
    return true;
  }

  [[nodiscard]] int Rounds() const { return rounds_; }

 private:
  bool Call(int32_t status) {
    if (status == VELMARA_OK) return true;
    if (Velmara_LastStatus() != VELMARA_STATUS_NOT_A_LIVE_HANDLE ||
        std::string(Velmara_LastError()).find("already freed") == std::string::npos) {
      failures_.Add(Velmara_LastError());
    }
    return false;
  }

  intptr_t handle_;
  Failures& failures_;
  int rounds_ = 0;
};

// Readers on several threads while another thread frees the handle under them: no
// reader ever sees a wrong value, and each sees the handle freed from the first failing
// call on. The freeing thread waits until every reader has read it.
TEST_F(PluginThreads, ReadersWhileAnotherThreadFrees) {
  constexpr int kReaders = 4;
  constexpr int kRoundsBeforeFree = 20;
  const int handles = std::max(1, CallsPerThread() / 4);
  Failures failures;
  for (int round = 0; round < handles; ++round) {
    const intptr_t handle = MakeHandle(failures);
    ASSERT_NE(handle, 0);
    std::atomic<int> readersReady = 0;
    std::vector<std::thread> readers;
    for (int reader = 0; reader < kReaders; ++reader) {
      readers.emplace_back([&] {
        HandleReader reading(handle, failures);
        bool counted = false;
        while (reading.Round()) {
          if (!counted && reading.Rounds() == kRoundsBeforeFree) {
            counted = true;
            ++readersReady;
          }
        }
        if (!counted) failures.Add("a reader saw the handle freed before the free");
        if (reading.Round()) failures.Add("a freed handle read again");
      });
    }
    std::thread freeing([&] {
      while (readersReady.load() < kReaders) std::this_thread::yield();
      if (Velmara_HandleFree(handle) != VELMARA_OK) failures.Add(Velmara_LastError());
    });
    freeing.join();
    for (std::thread& reader : readers) reader.join();
  }
  failures.ExpectNone();
}

}  // namespace
}  // namespace quillora::tests
