// How an exchange with the controller ended, for the operations that run
// one and the records kept of them.
#pragma once

#include <string>

// How an operation ended. done: the exchange ran to its end and the
// controller took the command; aborted: ESC ended it early; failed: a file or
// disk error was reported to the operator; lost: the line was lost during the
// exchange (or before it), reported to the operator when nw is 1; malformed:
// the controller's answer broke its bounds (a line without an end), reported
// when nw is 1; refused: the controller answered with a code other than
// success (or, receiving, a refusal text, or a listing without the file),
// reported with the operation, the name and the code when nw is 1
// (last_refusal() holds the words); cancelled: the operator left a question
// of the operation with ESC (the controller's question answered N), said in
// the status line. A file error wins over an abort or a loss in the same
// call, a loss over a malformed answer.
enum class Outcome { done, aborted, failed, lost, malformed, refused, cancelled };

// What the controller answered in the last refused operation, for the status
// line and the journal: "нет такого файла (код 3  01)" (code page 866).
const std::string &last_refusal();
// Records it (the operation that met the refusal).
void set_refusal(const std::string &words);
