// The part writer: where a preparation's bytes go, and the one writer that
// puts them there in order.
//
// Model. A preparation produces a stream of steps: bytes for the open part,
// "close this part", "open part k", "a line of nacht". PartStore is what
// carries the steps out (files in the working folder, or memory for tests and
// fuzzing); PartWriter takes the steps in batches and carries them out in
// the order they were made, on a thread of its own when the store allows it,
// so that the kernel's work of writing overlaps the cutting. The first step
// that fails ends the writing: later steps are dropped, so the files are
// those of doing everything in turn and stopping at the failure.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "prepare/prepare.h"

// Where the outputs go. Each call returns false, with errno set, when it
// failed; clash is set when the output would overwrite the input itself.
// At most one part is open at a time; "nacht" stays open from open_nacht on.
struct PartStore {
    virtual ~PartStore() = default;
    virtual bool open_part(int k, bool &clash) = 0; // "F<k>", empty
    virtual bool write_part(const char *p, std::size_t n) = 0;
    virtual bool close_part() = 0;
    virtual bool open_nacht(bool &clash) = 0;
    virtual bool write_nacht(const char *p, std::size_t n) = 0;
    virtual bool close_nacht() = 0;
    // Replaces "cikl" or "ciklf" with content in one step; on failure err
    // tells why (object: name).
    virtual bool replace(const std::string &name, const std::string &content, bool &clash,
                         Error &err) = 0;
    // Whether the steps may be carried out on a thread of their own.
    virtual bool threaded() const { return false; }
};

// The files of the working folder, names not case-sensitive (an existing
// spelling is kept). A file that is the input itself is never opened for
// writing.
struct FolderStore : PartStore {
    FolderStore(dev_t input_dev, ino_t input_ino);
    ~FolderStore() override;
    bool open_part(int k, bool &clash) override;
    bool write_part(const char *p, std::size_t n) override;
    bool close_part() override;
    bool open_nacht(bool &clash) override;
    bool write_nacht(const char *p, std::size_t n) override;
    bool close_nacht() override;
    bool replace(const std::string &name, const std::string &content, bool &clash,
                 Error &err) override;
    bool threaded() const override { return true; }
    // Whether the file a name resolves to is the input itself.
    bool is_input(const std::string &name) const;

  private:
    dev_t dev;
    ino_t ino;
    int part_fd = -1, nacht_fd = -1;
    // Folded name -> the smallest spelling that differs from the name asked
    // for, only for names the preparation writes (so the map does not grow
    // with the parts this preparation makes).
    std::map<std::string, std::string> variants;
    std::string resolve(const std::string &name) const;
    bool is_spelt_input(const std::string &spelling) const; // is_input of a resolved name
    int open_output(const std::string &name, bool &clash) const;
};

// Files in memory, by the names the preparation gives them.
struct MemoryStore : PartStore {
    std::map<std::string, std::string> files;
    bool open_part(int k, bool &clash) override;
    bool write_part(const char *p, std::size_t n) override;
    bool close_part() override;
    bool open_nacht(bool &clash) override;
    bool write_nacht(const char *p, std::size_t n) override;
    bool close_nacht() override { return true; }
    bool replace(const std::string &name, const std::string &content, bool &clash,
                 Error &err) override;

  private:
    std::string *part = nullptr;
};

// Outputs kept nowhere: every step succeeds.
struct NullStore : PartStore {
    bool open_part(int, bool &) override { return true; }
    bool write_part(const char *, std::size_t) override { return true; }
    bool close_part() override { return true; }
    bool open_nacht(bool &) override { return true; }
    bool write_nacht(const char *, std::size_t) override { return true; }
    bool close_nacht() override { return true; }
    bool replace(const std::string &, const std::string &, bool &, Error &) override {
        return true;
    }
};

// What failed, in the terms of the preparation's result.
struct WriteFailure {
    PrepFail kind = PrepFail::none;
    std::string file;
    int err = 0;
    int parts = 0;
    bool clash = false;
};

// One batch of steps: bytes, and the steps that use them in order.
struct StepBatch {
    static constexpr std::size_t capacity = 1024 * 1024; // few hand-overs between the threads
    enum Kind : uint8_t { data, close, open, nacht };
    struct Step {
        Kind kind;
        int parts;        // the part count at the step: reported when it fails
        std::size_t len;  // data: bytes of the batch, in turn
        std::string text; // nacht: the line
    };
    std::unique_ptr<char[]> bytes{new char[capacity]};
    std::size_t used = 0;
    std::vector<Step> steps;
    uint64_t first_step = 0; // the number of steps in the batches before
};

class PartWriter {
  public:
    explicit PartWriter(PartStore &s);
    ~PartWriter();
    PartWriter(const PartWriter &) = delete;
    PartWriter &operator=(const PartWriter &) = delete;

    // An empty batch to fill (waits for one when all are in the queue).
    StepBatch *batch();
    // Hands a filled batch on; its steps follow those handed on before.
    void submit(StepBatch *b);
    // Waits until every batch handed on is carried out; then writes what
    // "nacht" holds (also after a failure, up to the failing step).
    void finish();

    bool failed() const { return failing.load(std::memory_order_acquire); }
    // Steps carried out without a failure, in order.
    uint64_t done() const { return completed.load(std::memory_order_acquire); }
    const WriteFailure &failure() const { return fail; } // after finish()

  private:
    PartStore &store;
    std::mutex mu;
    std::condition_variable ready, spare;
    std::deque<StepBatch *> queue;
    std::vector<StepBatch *> free;
    std::vector<std::unique_ptr<StepBatch>> all;
    std::thread thread;
    bool threaded; // a thread is to start with the first batch
    bool closing = false, busy = false;
    // From here on what the writer's thread changes as it goes, on cache
    // lines of their own (and so the class's): sharing one with the
    // cutting's state cost the two threads 2 ms of processor time in 85.
    alignas(64) std::atomic<bool> failing{false};
    std::atomic<uint64_t> completed{0};
    WriteFailure fail;
    std::string nacht;
    int k = 1; // the part open

    void start();
    void loop();
    void carry_out(StepBatch &b);
    bool stop(PrepFail kind, const std::string &file, int parts, bool clash = false);
};
