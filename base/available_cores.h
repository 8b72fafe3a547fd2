#pragma once
// How many cores this process may run on: on Linux the CPUs of its affinity mask (what
// taskset, a container's cpuset or a CI runner leaves it), elsewhere the machine's. A pack
// or decode that starts a thread per core of the machine inside a six-core cpuset only
// makes its first frame wait behind the others. Asked of the system once.

namespace quillora {

[[nodiscard]] unsigned AvailableCores();

}  // namespace quillora
