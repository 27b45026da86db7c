/*
 * Fills an Error and turns it into text, English or code page 866 Russian. The cause is chosen in
 * a fixed order: errno first, then the getaddrinfo code, then the written reason. For Russian,
 * errno goes through a table with separate words for the line and for working-folder files, and
 * getaddrinfo codes through a switch; both fall back to the system's own text, converted.
 */
#include "platform/error.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

#include "platform/cp866.h"

void Error::set(std::string step, std::string on, int e, std::string why) {
    what = std::move(step);
    object = std::move(on);
    err = e;
    // gai and reason866 are cleared here, so a caller that needs them sets them after this call.
    gai = 0;
    reason = std::move(why);
    reason866.clear();
}

Error error_of(std::string step, std::string on, int e, std::string why) {
    Error r;
    r.set(std::move(step), std::move(on), e, std::move(why));
    return r;
}

std::string Error::text() const {
    std::string t = object.empty() ? what : object + ": " + what;
    return t + ": " + why();
}

std::string Error::why() const {
    return err ? std::strerror(err) : gai ? gai_strerror(gai) : reason;
}

std::string Error::text866() const {
    // This takes the line's words, so EACCES mentions the dialout group; the words for a file need
    // errno_text866 called with workdir_file.
    if (err) return errno_text866(err);
    if (gai) return gai_text866(gai);
    return reason866.empty() ? cp866::from_utf8(reason) : reason866;
}

namespace {

// The operator's words for the errno values the program meets: for the
// serial line's device and for a file written in the working folder (null:
// the line's words; null there too: strerror's).
struct ErrnoWords {
    int err;
    const char *line, *workdir_file;
};
const ErrnoWords errno_words[] = {
    {ENOENT, "нет такого устройства"_866, "рабочей папки больше нет"_866},
    {ENXIO, "нет такого устройства"_866, nullptr},
    {ENODEV, "нет такого устройства"_866, nullptr},
    {EACCES, "нет прав (группа dialout)"_866, "нет прав на запись"_866},
    {EPERM, "нет прав (группа dialout)"_866, "нет прав на запись"_866},
    {EROFS, nullptr, "папка только для чтения"_866},
    {ENOSPC, nullptr, "диск заполнен"_866},
    {EDQUOT, nullptr, "диск заполнен"_866},
    {EBUSY, "устройство занято"_866, nullptr},
    {EIO, "ошибка ввода-вывода"_866, nullptr},
    {ENOTTY, "не последовательный порт"_866, nullptr},
    {ECONNREFUSED, "соединение отклонено"_866, nullptr},
    {ETIMEDOUT, "нет ответа"_866, nullptr},
    {EHOSTUNREACH, "узел недоступен"_866, nullptr},
    {ENETUNREACH, "узел недоступен"_866, nullptr},
    {ECONNRESET, "соединение разорвано"_866, nullptr},
    {EPIPE, "соединение разорвано"_866, nullptr},
};

} // namespace

std::string errno_text866(int e, ErrnoOf of) {
    for (const ErrnoWords &w : errno_words)
        if (w.err == e) {
            // A file without words of its own takes the line's, as for EIO. EROFS has file words
            // only, so for the line t is null and strerror's text is used.
            const char *t = of == ErrnoOf::workdir_file && w.workdir_file ? w.workdir_file : w.line;
            if (t) return t;
        }
    return cp866::from_utf8(std::strerror(e));
}

std::string gai_text866(int code) {
    switch (code) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return "неизвестный узел"_866;
    case EAI_AGAIN: return "DNS не отвечает"_866;
    case EAI_FAIL: return "ошибка DNS"_866;
    case EAI_FAMILY:
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return "нет адреса IPv4/IPv6"_866;
    default: return cp866::from_utf8(gai_strerror(code));
    }
}
