/*
 * Formats text lines into a LineBlock and hands each filled block to a kernel::FileStream in one
 * checked call. Text and Line append to the writer's own block, which is written once it reaches
 * kBlockSize. Rows writes that block first and then formats rows block by block. With enough rows
 * and more than one thread, RowPipeline formats blocks on workers into a ring of slots while the
 * calling thread writes them in order. If no worker starts, the calling thread formats the rows
 * itself.
 */
#include "TextLineWriter.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <span>
#include <vector>

#include "KelvoError.h"
#include "TextFileChunks.h"

namespace {

// Blocks of rows formatted by worker threads into a ring of slots while the
// calling thread writes the finished blocks in order: block b goes to slot
// b % slots once the block that used the slot before has been written.
class RowPipeline {
public:
    // blocks_ rounds up: 70000 rows in blocks of 32768 give 3 blocks, the last holding rows 65536
    // to 69999.
    RowPipeline(std::int64_t rows, std::int64_t rowsPerBlock, int slots, const TextLineWriter::RowFormatter& format)
        : rows_(rows), rowsPerBlock_(rowsPerBlock), blocks_((rows + rowsPerBlock - 1) / rowsPerBlock),
          ring_(static_cast<std::size_t>(slots)), ready_(static_cast<std::size_t>(slots), 0), format_(format)
    {
    }

    // Formats on `workers` threads and hands each block, in order, to write;
    // the first error of either side ends the work and is rethrown here.
    template <class Write>
    void Run(int workers, Write&& write)
    {
        {
            std::vector<std::jthread> threads;
            for (int k = 0; k < workers; ++k) {
                try {
                    threads.emplace_back([this] { Work(); });
                } catch (...) {
                    break; // fewer threads; at least one is needed
                }
            }
            if (threads.empty()) {
                // With no worker, the writer loop is skipped, and noThreads_ tells the caller to
                // format the rows itself; nothing has been formatted or written yet.
                Stop(nullptr);
            } else {
                WriteInOrder(write);
            }
        } // joins the workers
        // Rethrown only after the workers are joined, so no thread still touches the ring or the
        // caller's formatter.
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

    // False only when not even one worker thread could be created.
    bool Started() const { return !noThreads_; }

private:
    std::size_t SlotOf(std::int64_t block) const { return static_cast<std::size_t>(block % static_cast<std::int64_t>(ring_.size())); }

    void Work()
    {
        for (;;) {
            std::int64_t block;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    // A block may be claimed only while its slot is free: with 8 slots and
                    // written_ at 2, blocks up to 9 can be claimed, but block 10 shares slot 2
                    // with block 2 and waits until block 2 is written.
                    return stop_ || next_ >= blocks_ || next_ < written_ + static_cast<std::int64_t>(ring_.size());
                });
                if (stop_ || next_ >= blocks_) {
                    return;
                }
                block = next_++;
            }
            LineBlock& slot = ring_[SlotOf(block)];
            try {
                // The slot still holds the text of the earlier block written from it.
                slot.Clear();
                const std::int64_t first = block * rowsPerBlock_;
                format_(slot, first, std::min(rows_, first + rowsPerBlock_));
            } catch (...) {
                Stop(std::current_exception());
                return;
            }
            {
                std::lock_guard lock(mutex_);
                ready_[SlotOf(block)] = 1;
            }
            changed_.notify_all();
        }
    }

    template <class Write>
    void WriteInOrder(Write& write)
    {
        for (std::int64_t block = 0; block < blocks_; ++block) {
            const std::size_t slot = SlotOf(block);
            {
                std::unique_lock lock(mutex_);
                // Only this block's result can be ready in the slot, because the next block for
                // the slot cannot be claimed before this one is written.
                changed_.wait(lock, [&] { return stop_ || ready_[slot] != 0; });
                if (stop_) {
                    return;
                }
            }
            try {
                write(ring_[slot]);
            } catch (...) {
                Stop(std::current_exception());
                return;
            }
            {
                std::lock_guard lock(mutex_);
                ready_[slot] = 0;
                // Advancing written_ frees the slot and lets waiting workers claim the block that
                // reuses it.
                written_ = block + 1;
            }
            changed_.notify_all();
        }
    }

    // Ends the work; the first error is kept, later ones are dropped.
    void Stop(std::exception_ptr error)
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            // A null error comes only from Run when no worker started; the first real error is
            // kept for Run to rethrow, and a later one goes to DiscardError.
            if (error == nullptr) {
                noThreads_ = true;
            } else if (failure_ == nullptr) {
                failure_ = error;
                error = nullptr;
            }
        }
        changed_.notify_all();
        if (error) {
            DiscardError(error);
        }
    }

    const std::int64_t rows_;
    const std::int64_t rowsPerBlock_;
    const std::int64_t blocks_;
    std::vector<LineBlock> ring_;
    std::vector<char> ready_; // slot holds a formatted block not yet written
    const TextLineWriter::RowFormatter& format_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t next_ = 0;    // next block to format
    std::int64_t written_ = 0; // blocks written
    bool stop_ = false;
    bool noThreads_ = false;
    std::exception_ptr failure_;
};

} // namespace

void LineBlock::Grow(std::size_t atLeast)
{
    // Grows at least twofold and never below 64 KiB: an empty block asked for 512 bytes gets
    // 65536.
    const std::size_t capacity = std::max({capacity_ * 2, used_ + atLeast, std::size_t{64 * 1024}});
    auto text = std::make_unique_for_overwrite<char[]>(capacity);
    if (used_ > 0) {
        std::memcpy(text.get(), text_.get(), used_);
    }
    text_ = std::move(text);
    capacity_ = capacity;
}

void LineBlock::Text(std::string_view text)
{
    if (capacity_ - used_ < text.size()) {
        Grow(text.size());
    }
    text.copy(text_.get() + used_, text.size());
    used_ += text.size();
}

void LineBlock::LongLine(const kernel::PrintfFormat& format, std::initializer_list<kernel::PrintfArg> args)
{
    const std::span<const kernel::PrintfArg> values(args.begin(), args.size());
    // The call without a buffer measures the line; the block then grows to hold it plus one byte,
    // and the second call writes it in place.
    const int n = format.FormatArgs(nullptr, 0, values);
    if (n < 0) {
        // Longer than any buffer can hold.
        throw new CKelvoError(ErrorAllocatingMemory);
    }
    Grow(static_cast<std::size_t>(n) + 1);
    used_ += static_cast<std::size_t>(format.FormatArgs(text_.get() + used_, capacity_ - used_, values));
}

TextLineWriter::TextLineWriter(kernel::FileStream& stream, const char* failureMessage, ErrorCode failureCode)
    : stream_(stream), failureMessage_(failureMessage), failureCode_(failureCode)
{
}

void TextLineWriter::Fail() const { throw new CKelvoError(failureMessage_, failureCode_); }

void TextLineWriter::WriteBlock(LineBlock& block)
{
    // An empty block makes no stream call; the block is cleared either way so it can be refilled.
    if (block.Size() > 0 && !stream_.WriteText(block.View())) {
        Fail();
    }
    block.Clear();
}

void TextLineWriter::Text(std::string_view text)
{
    block_.Text(text);
    if (block_.Size() >= kBlockSize) {
        WriteBlock(block_);
    }
}

void TextLineWriter::Rows(std::int64_t count, const RowFormatter& formatRows)
{
    const int threads = TextThreadCount();
    // The pipeline is used only from 65536 rows, two blocks, and only with more than one thread.
    if (count >= 2 * kRowsPerBlock && threads > 1) {
        // What was appended before goes out first, so the rows follow it in the file.
        WriteBlock(block_);
        RowPipeline pipeline(count, kRowsPerBlock, 2 * threads, formatRows);
        pipeline.Run(threads, [this](LineBlock& block) { WriteBlock(block); });
        // When no worker started, nothing was written, so the loop below writes all the rows.
        if (pipeline.Started()) {
            return;
        }
    }
    // One thread formats and writes, block by block.
    for (std::int64_t first = 0; first < count; first += kRowsPerBlock) {
        formatRows(block_, first, std::min(count, first + kRowsPerBlock));
        WriteBlock(block_);
    }
}

void TextLineWriter::Flush()
{
    WriteBlock(block_);
    if (!stream_.Flush()) {
        Fail();
    }
}

void TextLineWriter::Finish()
{
    WriteBlock(block_);
    // The close result is checked, so that data the stream still held and could not write is
    // reported.
    if (!stream_.Close()) {
        Fail();
    }
}
