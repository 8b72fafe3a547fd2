// free_at_exit PAYLOAD: a host that frees its image-set handles while the process exits,
// from a global object's destructor and from an atexit handler, both set up before the
// first Velmara call (so Velmara's own statics are made after them and, were they
// destroyed, would be gone first). Each free must succeed, and a second free of the same
// handle must still say "already freed". Prints one line per check; exit status 0 when
// every check held, 1 at the first that did not.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "velmara/velmara.h"

namespace {

void Fail(const char* what) {
  std::printf("FAIL %s: status %d, %s\n", what, Velmara_LastStatus(), Velmara_LastError());
  std::fflush(stdout);
  std::_Exit(1);
}

// Frees handle, then frees it again: the first must succeed and the second must be
// refused as a handle already freed.
void FreeTwice(intptr_t handle, const char* where) {
  if (Velmara_HandleFree(handle) != VELMARA_OK) Fail(where);
  if (Velmara_HandleFree(handle) != VELMARA_FAILED ||
      Velmara_LastStatus() != VELMARA_STATUS_NOT_A_LIVE_HANDLE ||
      std::strstr(Velmara_LastError(), "already freed") == nullptr) {
    Fail(where);
  }
  std::printf("freed in %s\n", where);
  std::fflush(stdout);
}

struct HandlesFreedByDestructor {
  std::vector<intptr_t> handles;
  ~HandlesFreedByDestructor() {
    for (const intptr_t handle : handles) FreeTwice(handle, "a global destructor");
  }
};

HandlesFreedByDestructor freedByDestructor;
intptr_t freedByAtexit = 0;

void FreeAtExit() { FreeTwice(freedByAtexit, "an atexit handler"); }

intptr_t Decode(const std::vector<std::uint8_t>& payload) {
  intptr_t handle = 0;
  if (Velmara_GetImageSet("DllTemplate.Images.lzma", payload.data(), payload.size(), &handle) !=
      VELMARA_OK) {
    Fail("decode");
  }
  return handle;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: free_at_exit PAYLOAD\n");
    return 2;
  }
  std::atexit(FreeAtExit);
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> payload{std::istreambuf_iterator<char>(in), {}};
  if (payload.empty()) {
    std::fprintf(stderr, "free_at_exit: cannot read %s\n", argv[1]);
    return 2;
  }
  freedByDestructor.handles.push_back(Decode(payload));
  intptr_t empty = 0;
  if (Velmara_HandleAllocNull(&empty) != VELMARA_OK) Fail("alloc null");
  freedByDestructor.handles.push_back(empty);
  freedByAtexit = Decode(payload);
  return 0;
}
