// The controller work menu and the six controller operations. nw is 1 for the
// operation the operator chose (questions put to the operator, the message
// "КОМАНДА ВЫПОЛНЕНА" or, after an abort, "КОМАНДА ПРЕРВАНА") and 0 for automatic calls (questions
// answered 'Y', no message).
#pragma once

#include <string>
#include <vector>

#include "link/outcome.h"
#include "screen/pulldown.h"

// The pull-down of "РАБОТА С ЧПУ", until it is left.
PulldownEnd Rabchpu();

// The operations carry the controller's command names; the namespace keeps
// them apart from the system's (DIR of <dirent.h>).
namespace ctrl {

// Receives the controller's file name on device nameu into the disk file
// disk, as INPUT does, but silently and without listing the device first:
// nothing is shown, no question, no message, and a controller that stays
// silent for silence_ms ends the exchange as aborted (*silent then true,
// false after ESC). The disk file is written only when the whole text came
// and is not a refusal.
Outcome INPUT_quiet(const char *name, const char *nameu, const char *disk, int silence_ms,
                    bool *silent = nullptr);

// lines, when given, receives the listing's lines as shown.
Outcome DIR(const char *nameu, int nw, std::vector<std::string> *lines = nullptr);
Outcome INPUT(const char *name, const char *nameu, int nw);
// code, when given, receives the last reply code the controller sent other
// than the overwrite question "2  04" ("" when none came): a refusal.
Outcome OUTPUT(const char *name, const char *nameu, const char *fname, int nw,
               std::string *code = nullptr);
Outcome DELET(const char *name, const char *nameu, int nw);
Outcome REMOV(const char *name, const char *nameu, const char *nname, int nw);
Outcome CREAT(const char *name, const char *nameu, const char *rstr, const char *rfile, int nw);

} // namespace ctrl
