// The controller work menu and the six controller operations. nw is 1 for the
// operation the operator chose (questions put to the operator, the message
// "КОМАНДА ВЫПОЛНЕНА" or, after an abort, "КОМАНДА ПРЕРВАНА") and 0 for automatic calls (questions
// answered 'Y', no message).
#pragma once

// The pull-down of "РАБОТА С ЧПУ": -1 when its window cannot be created, 27
// after ESC, 75 or 77 after Left or Right.
int Rabchpu();

// How an operation ended. done: the exchange ran to its end (what the
// controller answered is its own affair); aborted: ESC, or a line that hung
// up, ended it early; failed: a file or disk error was reported to the
// operator. A file error wins over an abort in the same call.
enum class Outcome { done, aborted, failed };

Outcome DIR(const char *nameu, int nw);
Outcome INPUT(const char *name, const char *nameu, int nw);
Outcome OUTPUT(const char *name, const char *nameu, const char *fname, int nw);
Outcome DELET(const char *name, const char *nameu, int nw);
Outcome REMOV(const char *name, const char *nameu, const char *nname, int nw);
Outcome CREAT(const char *name, const char *nameu, const char *rstr, const char *rfile, int nw);
