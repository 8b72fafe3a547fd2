// The C exports that the page's worker calls (worker.js). Each takes the bytes the worker
// copied into the module's memory and returns a result that the worker reads and frees:
// ok and the answer's bytes, or not ok and the message. No exception leaves here.

#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <nlohmann/json.hpp>
#include <string>

#include "web/web_jobs.h"

namespace {

using quillora::web::Bytes;
using quillora::web::ByteView;

// The answer to one call. Run makes it with new, so it outlives the call and is the worker's until
// QuilloraResultFree.
struct Result {
  bool ok = false;
  Bytes data;  // the answer, or the message
};

// The body is JavaScript. stage arrives as an address in the module's memory, hence UTF8ToString;
// a page that sets no onProgress gets no reports.
EM_JS(void, ReportProgress, (const char* stage, double done, double total), {
  if (Module["onProgress"]) Module["onProgress"](UTF8ToString(stage), done, total);
});

// Fits ReportProgress to the jobs' Progress type. The counts go over as doubles, which JavaScript
// takes as plain numbers and which are exact up to 2^53.
void Progress(const char* stage, std::uint64_t done, std::uint64_t total) {
  ReportProgress(stage, static_cast<double>(done), static_cast<double>(total));
}

// The message's bytes are kept without a closing zero, so the reader must go by the size.
Result* Failed(const std::string& message) {
  return new Result{false, Bytes(message.begin(), message.end())};
}

// Every job goes through here. The exports build their std::string arguments inside the lambda, so
// a failure there is caught as well as one in the job.
template <typename Job>
Result* Run(Job&& job) {
  try {
    // Jobs that answer with text have it copied into bytes; the others already return Bytes, which
    // go straight into the result.
    if constexpr (std::is_same_v<decltype(job()), std::string>) {
      const std::string text = job();
      return new Result{true, Bytes(text.begin(), text.end())};
    } else {
      return new Result{true, job()};
    }
  } catch (const std::bad_alloc&) {
    return Failed("out of memory: the page holds at most 1 GiB, and this file needs more");
  } catch (const std::exception& error) {
    return Failed(error.what());
  } catch (...) {
    return Failed("an unexpected failure");
  }
}

// Nothing is copied: the worker's bytes must stay in place until the job has returned.
ByteView View(const std::uint8_t* data, std::size_t size) { return {data, size}; }

}  // namespace

extern "C" {

// KEEPALIVE keeps the linker from dropping a function that no C++ calls, and extern "C" keeps its
// name as the worker spells it.
EMSCRIPTEN_KEEPALIVE Result* QuilloraInspect(const char* name, const std::uint8_t* data,
                                             std::size_t size) {
  return Run([&] { return quillora::web::InspectJob(name, View(data, size)); });
}

EMSCRIPTEN_KEEPALIVE Result* QuilloraVerify(const char* name, const std::uint8_t* data,
                                            std::size_t size) {
  return Run([&] { return quillora::web::VerifyJob(name, View(data, size)); });
}

EMSCRIPTEN_KEEPALIVE Result* QuilloraAnimation(const char* name, const std::uint8_t* data,
                                               std::size_t size) {
  return Run([&] { return quillora::web::AnimationJob(name, View(data, size), Progress); });
}

EMSCRIPTEN_KEEPALIVE Result* QuilloraExport(const char* name, const std::uint8_t* data,
                                            std::size_t size, const char* format) {
  return Run([&] { return quillora::web::ExportJob(name, View(data, size), format, Progress); });
}

EMSCRIPTEN_KEEPALIVE Result* QuilloraImport(const std::uint8_t* data, std::size_t size) {
  return Run([&] { return quillora::web::ImportJob(View(data, size)); });
}

// request: {"name", "version", "kind", "template_size", "frames": [{"size", "delay_ms"}]};
// data: the template's bytes, then each frame's, in that order.
EMSCRIPTEN_KEEPALIVE Result* QuilloraPack(const char* request, const std::uint8_t* data,
                                          std::size_t size) {
  return Run([&] {
    const auto json = nlohmann::json::parse(request);
    quillora::web::PackRequest pack;
    pack.name = json.at("name").get<std::string>();
    pack.version = json.at("version").get<std::string>();
    pack.kind = json.at("kind").get<std::string>();
    // at is where the next part begins, and it stays at or below size throughout. With size 100, a
    // template of 40 and frames of 35 and 25, it goes 40, 75, 100.
    std::size_t at = json.at("template_size").get<std::size_t>();
    if (at > size) throw std::runtime_error("the pack request's parts do not fit its bytes");
    pack.templateFile = View(data, at);
    for (const auto& frame : json.at("frames")) {
      const auto frameSize = frame.at("size").get<std::size_t>();
      // Compared with what is left, not as at + frameSize, since that sum could wrap around in a
      // 32-bit size_t and pass.
      if (frameSize > size - at)
        throw std::runtime_error("the pack request's parts do not fit its bytes");
      pack.frames.push_back({View(data + at, frameSize), frame.at("delay_ms").get<std::int64_t>()});
      at += frameSize;
    }
    return quillora::web::PackJob(pack, Progress);
  });
}

EMSCRIPTEN_KEEPALIVE Result* QuilloraDecodeTimes(const std::uint8_t* data, std::size_t size,
                                                 int runs) {
  return Run([&] { return quillora::web::DecodeTimesJob(View(data, size), runs); });
}

EMSCRIPTEN_KEEPALIVE int QuilloraResultOk(const Result* result) { return result->ok ? 1 : 0; }
// The pointer is into the result itself, so the bytes must be copied out before the result is
// freed. With a size of 0 it may be null.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* QuilloraResultData(const Result* result) {
  return result->data.data();
}
EMSCRIPTEN_KEEPALIVE std::size_t QuilloraResultSize(const Result* result) {
  return result->data.size();
}
// To be called once for each result, failed ones too; null is allowed and does nothing.
EMSCRIPTEN_KEEPALIVE void QuilloraResultFree(Result* result) { delete result; }

}  // extern "C"
