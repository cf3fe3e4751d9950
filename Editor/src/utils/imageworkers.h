#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Threads of the image helper's own, which take pieces of its work beside the
// calling thread: started on first use, parked between uses, stopped and
// joined when the program (or the plug-in that holds them) ends. Qt's global
// pool is never used, and a caller waits on nothing that lives on its stack.
class ImageWorkers
{
public:
    // Runs work(0) ... work(count - 1) in the calling thread and in the
    // workers, and returns once every piece is done and no worker is inside
    // the batch any more. False when a piece failed (the rest is skipped).
    // One batch is served at a time: a caller that comes meanwhile does its
    // pieces alone.
    static bool run(int count, const std::function<bool(int)> &work);

    ~ImageWorkers();
    ImageWorkers(const ImageWorkers &) = delete;
    ImageWorkers &operator=(const ImageWorkers &) = delete;

private:
    struct Batch;

    ImageWorkers();
    static ImageWorkers &instance();
    void serve();
    bool runBatch(const std::shared_ptr<Batch> &batch);

    std::mutex m_mutex; // guards m_batch and m_stopping
    std::condition_variable m_wake;
    std::shared_ptr<Batch> m_batch;
    bool m_stopping = false;
    std::mutex m_serving; // held by the caller whose batch the workers serve
    std::vector<std::thread> m_threads;
};
