/*
 * Keeps one failure and words it twice, in English for logs and in code page 866 for the operator.
 * Both wordings test err first, then gai, then the stored reason, so a nonzero err hides the other
 * two.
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
    // A lookup code has to be assigned after set, with e 0.
    gai = 0;
    reason = std::move(why);
    // Own Russian words are likewise assigned after set, as refuse in files.cpp does; earlier ones
    // are lost here.
    reason866.clear();
}

std::string Error::text() const {
    // Object "a.txt", step "open" and ENOENT give "a.txt: open: No such file or directory".
    std::string t = object.empty() ? what : object + ": " + what;
    return t + ": " + why();
}

std::string Error::why() const {
    return err ? std::strerror(err) : gai ? gai_strerror(gai) : reason;
}

std::string Error::text866() const {
    if (err) return errno_text866(err);
    if (gai) return gai_text866(gai);
    return reason866.empty() ? cp866::from_utf8(reason) : reason866;
}

std::string errno_text866(int e) {
    switch (e) {
    case ENOENT:
    case ENXIO:
    case ENODEV: return "нет такого устройства"_866;
    case EACCES:
    case EPERM: return "нет прав (группа dialout)"_866;
    case EBUSY: return "устройство занято"_866;
    case EIO: return "ошибка ввода-вывода"_866;
    case ENOTTY: return "не последовательный порт"_866;
    case ECONNREFUSED: return "соединение отклонено"_866;
    case ETIMEDOUT: return "нет ответа"_866;
    case EHOSTUNREACH:
    case ENETUNREACH: return "узел недоступен"_866;
    case ECONNRESET:
    case EPIPE: return "соединение разорвано"_866;
    // Converted so that the fallback is in code page 866 like the literals above.
    default: return cp866::from_utf8(std::strerror(e));
    }
}

std::string gai_text866(int code) {
    switch (code) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    // Not every C library defines this code, and an undefined label would not compile.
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
