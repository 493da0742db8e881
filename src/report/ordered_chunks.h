#pragma once
// Text made from a large file by several threads and written in order: chunk j is made by
// worker j mod W into one of 2W buffers that are used over and over (so the memory touched
// stays small whatever the file's size), and handed to the calling thread, which consumes the
// chunks strictly in order. A worker waits before it reuses a buffer whose chunk has not been
// consumed yet.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tb {

// produce(chunk, buffer) fills buffer (bufferSize bytes at most) and returns its length, or -1
// when the chunk cannot be made; consume(chunk, buffer, length) is called for the chunks in
// order and returns false to stop. Both must not throw.
template <typename Produce, typename Consume>
void RunOrderedChunks(std::int32_t chunks, unsigned workers, std::size_t bufferSize, Produce&& produce,
                      Consume&& consume) {
  if (workers <= 1 || chunks <= 1) {
    const std::unique_ptr<char[]> buffer(new char[bufferSize]);
    for (std::int32_t j = 0; j < chunks; ++j) {
      if (!consume(j, buffer.get(), produce(j, buffer.get()))) return;
    }
    return;
  }
  const auto slots = static_cast<std::int32_t>(2 * workers);
  std::vector<std::unique_ptr<char[]>> buffers;
  for (std::int32_t i = 0; i < slots; ++i) buffers.emplace_back(new char[bufferSize]);
  std::vector<std::int64_t> lengths(static_cast<std::size_t>(slots), 0);
  std::vector<std::int32_t> readyChunk(static_cast<std::size_t>(slots), -1);
  std::mutex mutex;
  // Each sleeper has a condition of its own and is woken only when its wait is over: the
  // consumer when a chunk is made, a worker when the buffer for its next chunk is free.
  std::condition_variable chunkMade;
  std::vector<std::condition_variable> bufferFreed(workers);
  std::int32_t consumed = 0;  // chunks 0 .. consumed - 1 are through
  bool stop = false;

  const auto work = [&](std::int32_t worker) {
    for (std::int32_t j = worker; j < chunks; j += static_cast<std::int32_t>(workers)) {
      const auto slot = static_cast<std::size_t>(j % slots);
      {
        std::unique_lock<std::mutex> lock(mutex);
        bufferFreed[static_cast<std::size_t>(worker)].wait(lock, [&] { return stop || consumed > j - slots; });
        if (stop) return;
      }
      const std::int64_t length = produce(j, buffers[slot].get());
      {
        std::lock_guard<std::mutex> lock(mutex);
        lengths[slot] = length;
        readyChunk[slot] = j;
      }
      chunkMade.notify_one();
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work, static_cast<std::int32_t>(w));
  for (std::int32_t j = 0; j < chunks; ++j) {
    const auto slot = static_cast<std::size_t>(j % slots);
    std::int64_t length = 0;
    {
      std::unique_lock<std::mutex> lock(mutex);
      chunkMade.wait(lock, [&] { return readyChunk[slot] == j; });
      length = lengths[slot];
    }
    const bool more = consume(j, buffers[slot].get(), length);
    {
      std::lock_guard<std::mutex> lock(mutex);
      consumed = j + 1;
      stop = !more;
    }
    if (!more) {
      for (std::condition_variable& freed : bufferFreed) freed.notify_one();
      break;
    }
    // The buffer just consumed is the one for chunk j + slots, made by this worker.
    bufferFreed[static_cast<std::size_t>(j % static_cast<std::int32_t>(workers))].notify_one();
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace tb
