#include "imageworkers.h"

#include <QThread>

#include <atomic>
#include <system_error>

// A batch lives as long as the caller or a worker holds it: a worker that
// leaves it still touches its lock after the caller may have returned.
struct ImageWorkers::Batch
{
    const std::function<bool(int)> *work = nullptr; // the caller's, valid while it waits
    int count = 0;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex; // guards inside
    std::condition_variable left;
    int inside = 0; // workers that entered and have not left

    void takePieces()
    {
        for (int i = next++; i < count && !failed; i = next++) {
            if (!(*work)(i))
                failed = true;
        }
    }
};

ImageWorkers::ImageWorkers()
{
    const int workers = QThread::idealThreadCount() - 1;
    for (int i = 0; i < workers; ++i) {
        try {
            m_threads.emplace_back([this] { serve(); });
        } catch (const std::system_error &) {
            break; // the workers started so far and the callers do the work
        }
    }
}

ImageWorkers::~ImageWorkers()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

ImageWorkers &ImageWorkers::instance()
{
    static ImageWorkers workers;
    return workers;
}

bool ImageWorkers::run(int count, const std::function<bool(int)> &work)
{
    auto batch = std::make_shared<Batch>();
    batch->work = &work;
    batch->count = count;
    if (count > 1)
        return instance().runBatch(batch);
    batch->takePieces();
    return !batch->failed;
}

bool ImageWorkers::runBatch(const std::shared_ptr<Batch> &batch)
{
    std::unique_lock<std::mutex> serving(m_serving, std::try_to_lock);
    if (serving.owns_lock()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_batch = batch;
        }
        m_wake.notify_all();
    }
    batch->takePieces();
    if (serving.owns_lock()) {
        // Taken away under the pool's lock, under which workers enter: every
        // worker inside is counted, and no other comes in.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_batch.reset();
        }
        std::unique_lock<std::mutex> lock(batch->mutex);
        batch->left.wait(lock, [&] { return batch->inside == 0; });
    }
    return !batch->failed;
}

void ImageWorkers::serve()
{
    std::shared_ptr<Batch> served; // the last batch this worker took part in
    for (;;) {
        std::shared_ptr<Batch> batch;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || (m_batch && m_batch != served); });
            if (m_stopping)
                return;
            batch = m_batch;
            // Lock order: the pool's lock, then the batch's.
            std::lock_guard<std::mutex> inside(batch->mutex);
            ++batch->inside;
        }
        served = batch;
        batch->takePieces();
        std::lock_guard<std::mutex> lock(batch->mutex);
        if (--batch->inside == 0)
            batch->left.notify_all();
    }
}
