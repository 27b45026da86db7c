// The controller work menu and the six controller operations. nw is 1 for the
// operation the operator chose (questions put to the operator, completion
// message) and 0 for automatic calls (questions answered 'Y', no message).
#pragma once

// The pull-down of "РАБОТА С ЧПУ": -1 when its window cannot be created, 27
// after ESC, 75 or 77 after Left or Right.
int Rabchpu();

void DIR(const char *nameu, int nw);
void INPUT(const char *name, const char *nameu, int nw);
void OUTPUT(const char *name, const char *nameu, const char *fname, int nw);
void DELET(const char *name, const char *nameu, int nw);
void REMOV(const char *name, const char *nameu, const char *nname, int nw);
void CREAT(const char *name, const char *nameu, const char *rstr, const char *rfile, int nw);
