// Why something failed, in one form for the whole program (after picocom's
// term_errno/term_strerror): what was being done, on which device, file or
// address, the errno, and the text the operator reads.
//
// The one convention for the program's own operations that can fail: they
// return a Result<T> (the value, or the Error that says why there is none),
// or a Status (a Result<void>: nothing, or the Error). On failure they leave
// what they were working on unchanged. A reader, writer or spill that goes
// on after a failure keeps its first Error as its state instead.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

struct Error {
    std::string what;      // the step that failed: "open", "tcsetattr", "connect", ...
    std::string object;    // the device path, file name or network address
    int err = 0;           // errno; 0 when no system call failed
    int gai = 0;           // getaddrinfo's EAI_ code when the name lookup failed
    std::string reason;    // English, when err is 0: what was refused ("speed 9600")
    std::string reason866; // when err is 0: the operator's words for it, code page 866

    // Fills every field; the usual way to report a failed system call.
    void set(std::string step, std::string on, int e, std::string why = {});
    // "object: what: reason", for standard error and the trace.
    std::string text() const;
    // The reason alone, in English: strerror's text, or reason when err is 0.
    std::string why() const;
    // The reason in Russian, code page 866, for the status window: the common
    // errno values in words of the shop floor, strerror for the rest; when
    // err is 0, reason866, else reason as it stands.
    std::string text866() const;
};

// An Error with every field filled (gai 0): the usual way to say why.
Error error_of(std::string step, std::string on, int e, std::string why = {});

// The outcome of an operation that gives a value: the value, or the Error.
template <class T> class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T &operator*() { return std::get<0>(v_); }
    const T &operator*() const { return std::get<0>(v_); }
    T *operator->() { return &std::get<0>(v_); }
    const T *operator->() const { return &std::get<0>(v_); }
    T value_or(T other) const { return ok() ? std::get<0>(v_) : std::move(other); }
    // Why it failed; only when !ok().
    const Error &error() const { return std::get<1>(v_); }

  private:
    std::variant<T, Error> v_;
};

// The outcome of an operation that gives nothing but can fail.
template <> class [[nodiscard]] Result<void> {
  public:
    Result() = default; // done
    Result(Error e) : e_(std::move(e)) {}

    bool ok() const { return !e_; }
    explicit operator bool() const { return ok(); }
    // Why it failed; only when !ok().
    const Error &error() const { return *e_; }

  private:
    std::optional<Error> e_;
};
using Status = Result<void>;

// What failed, for the words of its errno: the serial line's device (or its
// network connection), or a file the program writes in the working folder.
enum class ErrnoOf { line, workdir_file };
// The Russian reason (code page 866) for an errno, from the one table of the
// program's words; strerror's text when it has none for it.
std::string errno_text866(int e, ErrnoOf of = ErrnoOf::line);
// The same for a getaddrinfo failure (EAI_NONAME: an unknown host).
std::string gai_text866(int code);
