// The controller work menu and the six controller operations. nw is 1 for the
// operation the operator chose (questions put to the operator, the message
// "КОМАНДА ВЫПОЛНЕНА" or, after an abort, "КОМАНДА ПРЕРВАНА") and 0 for automatic calls (questions
// answered 'Y', no message).
#pragma once

#include <string>

// The pull-down of "РАБОТА С ЧПУ": -1 when its window cannot be created, 27
// after ESC, 75 or 77 after Left or Right.
int Rabchpu();

// How an operation ended. done: the exchange ran to its end and the
// controller took the command; aborted: ESC ended it early; failed: a file or
// disk error was reported to the operator; lost: the line was lost during the
// exchange (or before it), reported to the operator when nw is 1; refused:
// the controller answered with a code other than success (or, receiving, a
// refusal text, or a listing without the file), reported with the operation,
// the name and the code when nw is 1 (last_refusal() holds the words);
// cancelled: the operator left a question of the operation with ESC (the
// controller's question answered N), said in the status line. A file error
// wins over an abort or a loss in the same call.
enum class Outcome { done, aborted, failed, lost, refused, cancelled };

// What the controller answered in the last refused operation, for the status
// line and the journal: "код 3  01: нет такого файла" (code page 866).
const std::string &last_refusal();

// Receives the controller's file name on device nameu into the disk file
// disk, as INPUT does, but silently and without listing the device first:
// nothing is shown, no question, no message, and a controller that stays
// silent for silence_ms ends the exchange as aborted. The disk file is
// written only when the whole text came and is not a refusal.
Outcome INPUT_quiet(const char *name, const char *nameu, const char *disk, int silence_ms);

Outcome DIR(const char *nameu, int nw);
Outcome INPUT(const char *name, const char *nameu, int nw);
Outcome OUTPUT(const char *name, const char *nameu, const char *fname, int nw);
Outcome DELET(const char *name, const char *nameu, int nw);
Outcome REMOV(const char *name, const char *nameu, const char *nname, int nw);
Outcome CREAT(const char *name, const char *nameu, const char *rstr, const char *rfile, int nw);
