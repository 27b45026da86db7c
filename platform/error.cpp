#include "platform/error.h"

#include <cerrno>
#include <cstring>

#include "platform/cp866.h"

void Error::set(std::string step, std::string on, int e, std::string why) {
    what = std::move(step);
    object = std::move(on);
    err = e;
    reason = std::move(why);
    reason866.clear();
}

std::string Error::text() const {
    std::string t = object.empty() ? what : object + ": " + what;
    return t + ": " + why();
}

std::string Error::why() const {
    return err ? std::strerror(err) : reason;
}

std::string Error::text866() const {
    if (err) return errno_text866(err);
    return reason866.empty() ? cp866::from_utf8(reason) : reason866;
}

std::string errno_text866(int e) {
    switch (e) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return "нет такого устройства"_866;
    case EACCES:
    case EPERM:
        return "нет прав (группа dialout)"_866;
    case EBUSY:
        return "устройство занято"_866;
    case EIO:
        return "ошибка ввода-вывода"_866;
    case ENOTTY:
        return "не последовательный порт"_866;
    case ECONNREFUSED:
        return "соединение отклонено"_866;
    case ETIMEDOUT:
        return "нет ответа"_866;
    case EHOSTUNREACH:
    case ENETUNREACH:
        return "узел недоступен"_866;
    case ECONNRESET:
    case EPIPE:
        return "соединение разорвано"_866;
    default:
        return cp866::from_utf8(std::strerror(e));
    }
}
