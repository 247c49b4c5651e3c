#pragma once
// The one engine lock. The transport's threads (scheduler, backends' input)
// and the program's thread share the transport state under it: the copy of
// the song that plays, the record takes, the input queues and Now while
// playing. Held for short sections only; never while calling the program
// (kind handlers, wait callbacks, input receivers) or a backend's input path.

#include <mutex>

namespace engine_detail {

std::mutex& engineMutex();
using EngineLock = std::unique_lock<std::mutex>;

}  // namespace engine_detail
