// Why something failed, in one form for every module of platform/ and sim/
// (after picocom's term_errno/term_strerror): what was being done, on which
// device, file or address, the errno, and the text the operator reads. A
// function that can fail returns bool (or a null pointer) and fills an Error
// given by pointer; on failure it leaves what it was working on unchanged.
#pragma once

#include <string>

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

// What failed, for the words of its errno: the serial line's device (or its
// network connection), or a file the program writes in the working folder.
enum class ErrnoOf { line, workdir_file };
// The Russian reason (code page 866) for an errno, from the one table of the
// program's words; strerror's text when it has none for it.
std::string errno_text866(int e, ErrnoOf of = ErrnoOf::line);
// The same for a getaddrinfo failure (EAI_NONAME: an unknown host).
std::string gai_text866(int code);
