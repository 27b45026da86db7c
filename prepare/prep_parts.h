// Where a preparation's outputs go: the part files, "nacht", "cikl" and
// "ciklf", as files in the working folder, in memory for tests and fuzzing,
// or nowhere (a picture without a preparation).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "prepare/prepare.h"

// The name of part k's file: "F1", "F2", ...
std::string part_file(int k);

// Where the outputs go. Each call says why when it failed (the Error names
// the file); clash is set when the output would overwrite the input itself.
// At most one part is open at a time; "nacht" stays open from open_nacht on.
struct PartStore {
    virtual ~PartStore() = default;
    virtual Status open_part(int k, bool &clash) = 0; // "F<k>", empty
    virtual Status write_part(const char *p, std::size_t n) = 0;
    virtual Status close_part() = 0;
    virtual Status open_nacht(bool &clash) = 0;
    virtual Status write_nacht(const char *p, std::size_t n) = 0;
    virtual Status close_nacht() = 0;
    // Replaces "cikl" or "ciklf" with content in one step.
    virtual Status replace(const std::string &name, const std::string &content, bool &clash) = 0;
    // Removes the parts 1..parts and "nacht" this preparation wrote (all
    // closed by then): a program refused half way leaves none of them.
    virtual void discard(int parts) = 0;
    // The parts 1..parts and "nacht", all written and closed, take their
    // places; the Error names the file when one could not (the folder then
    // holds no "cikl", which a loading refuses, unless "cikl" or "ciklf"
    // itself could not be replaced: then nothing moved).
    virtual Status commit(int parts) = 0;
    // Whether the parts' bytes go anywhere (else only their count matters):
    // a program is refused for bytes no text holds only where they do.
    virtual bool keeps() const { return true; }
};

// The files of the working folder, names not case-sensitive (an existing
// spelling is kept). A file that is the input itself is never opened for
// writing, nor replaced. The parts and "nacht" are written under staging
// names (".nclnk-stage-F1", ...), so that whatever stops a preparation
// before its commit leaves the earlier set as it was; the commit removes
// "cikl" and "ciklf", then renames the staged files into place, and the
// new "cikl" and "ciklf" are written last: a stop on the way leaves no
// "cikl", and never a count beside parts of another set. Staged files left
// by a stop go at the next preparation.
struct FolderStore : PartStore {
    FolderStore(dev_t input_dev, ino_t input_ino);
    ~FolderStore() override;
    Status open_part(int k, bool &clash) override;
    Status write_part(const char *p, std::size_t n) override;
    Status close_part() override;
    Status open_nacht(bool &clash) override;
    Status write_nacht(const char *p, std::size_t n) override;
    Status close_nacht() override;
    Status replace(const std::string &name, const std::string &content, bool &clash) override;
    void discard(int parts) override;
    Status commit(int parts) override;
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
    Result<int> open_output(const std::string &name, bool &clash) const;
    // A staged output: the file it replaces, where it is written meanwhile;
    // direct: written where it is (a device).
    struct Staged {
        std::string target, path;
        bool direct = false;
    };
    std::vector<Staged> parts_; // part k at k - 1
    Staged nacht_;
    Result<int> open_staged(const std::string &name, Staged &out, bool &clash) const;
};

// Files in memory, by the names the preparation gives them.
struct MemoryStore : PartStore {
    std::map<std::string, std::string> files;
    Status open_part(int k, bool &clash) override;
    Status write_part(const char *p, std::size_t n) override;
    Status close_part() override;
    Status open_nacht(bool &clash) override;
    Status write_nacht(const char *p, std::size_t n) override;
    Status close_nacht() override { return {}; }
    Status replace(const std::string &name, const std::string &content, bool &clash) override;
    void discard(int parts) override;
    Status commit(int) override { return {}; }

  private:
    std::string *part = nullptr;
};

// Outputs kept nowhere: every step succeeds.
struct NullStore : PartStore {
    bool keeps() const override { return false; }
    Status open_part(int, bool &) override { return {}; }
    Status write_part(const char *, std::size_t) override { return {}; }
    Status close_part() override { return {}; }
    Status open_nacht(bool &) override { return {}; }
    Status write_nacht(const char *, std::size_t) override { return {}; }
    Status close_nacht() override { return {}; }
    Status replace(const std::string &, const std::string &, bool &) override { return {}; }
    void discard(int) override {}
    Status commit(int) override { return {}; }
};
