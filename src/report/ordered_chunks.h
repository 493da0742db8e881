#pragma once
// Text made from a large file by several threads and written in order: each worker takes the
// next chunk not yet taken and makes it into one of 2W buffers that are used over and over
// (chunk j into buffer j mod 2W, so the memory touched stays small whatever the file's size),
// and hands it to the calling thread, which consumes the chunks strictly in order. A worker
// waits before it reuses a buffer whose chunk has not been consumed yet.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tb {

// produce(worker, chunk, buffer) fills buffer (bufferSize bytes at most) and returns its
// length, or -1 when the chunk cannot be made; worker (0 to workers - 1) names the thread, for
// what it keeps from chunk to chunk; consume(chunk, buffer, length) is called for the chunks in
// order and returns false to stop. Both must not throw.
template <typename Produce, typename Consume>
void RunOrderedChunks(std::int32_t chunks, unsigned workers, std::size_t bufferSize, Produce&& produce,
                      Consume&& consume) {
  if (workers <= 1 || chunks <= 1) {
    const std::unique_ptr<char[]> buffer(new char[bufferSize]);
    for (std::int32_t j = 0; j < chunks; ++j) {
      if (!consume(j, buffer.get(), produce(0u, j, buffer.get()))) return;
    }
    return;
  }
  const auto slots = static_cast<std::int32_t>(2 * workers);
  // One allocation for all the buffers: one mapping to make and to take down.
  const std::unique_ptr<char[]> memory(new char[bufferSize * static_cast<std::size_t>(slots)]);
  const auto buffer = [&](std::int32_t j) { return memory.get() + bufferSize * static_cast<std::size_t>(j % slots); };
  std::vector<std::int64_t> lengths(static_cast<std::size_t>(slots), 0);
  std::vector<std::int32_t> readyChunk(static_cast<std::size_t>(slots), -1);
  std::mutex mutex;
  // A sleeper is woken only when its own wait is over: the consumer when the chunk it waits
  // for is made, a worker when the buffer of its chunk is free. Wake-ups are dear (a system
  // call each, and a processor to rouse), the work of a chunk is small.
  std::condition_variable chunkMade;
  std::vector<std::condition_variable> bufferFreed(static_cast<std::size_t>(slots));
  std::int32_t consumed = 0;  // chunks 0 .. consumed - 1 are through
  std::int32_t awaited = -1;  // the chunk the consumer sleeps for, or -1
  bool stop = false;
  // Taken in turn, so that workers that start late (threads take a while to start) take fewer.
  std::atomic<std::int32_t> nextChunk{0};

  const auto work = [&](unsigned worker) {
    for (std::int32_t j = nextChunk.fetch_add(1); j < chunks; j = nextChunk.fetch_add(1)) {
      const auto slot = static_cast<std::size_t>(j % slots);
      {
        std::unique_lock<std::mutex> lock(mutex);
        bufferFreed[slot].wait(lock, [&] { return stop || consumed > j - slots; });
        if (stop) return;
      }
      const std::int64_t length = produce(worker, j, buffer(j));
      {
        std::lock_guard<std::mutex> lock(mutex);
        lengths[slot] = length;
        readyChunk[slot] = j;
        if (awaited != j) continue;
      }
      chunkMade.notify_one();
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work, w);
  for (std::int32_t j = 0; j < chunks; ++j) {
    const auto slot = static_cast<std::size_t>(j % slots);
    std::int64_t length = 0;
    {
      std::unique_lock<std::mutex> lock(mutex);
      awaited = j;
      chunkMade.wait(lock, [&] { return readyChunk[slot] == j; });
      awaited = -1;
      length = lengths[slot];
    }
    const bool more = consume(j, buffer(j), length);
    {
      std::lock_guard<std::mutex> lock(mutex);
      consumed = j + 1;
      stop = !more;
    }
    if (!more) {
      for (std::condition_variable& freed : bufferFreed) freed.notify_all();
      break;
    }
    // The buffer just consumed is the one for chunk j + slots.
    bufferFreed[slot].notify_one();
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace tb
