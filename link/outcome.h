// How an exchange with the controller ended, for the operations that run
// one and the records kept of them.
#pragma once

// How an operation ended. done: the exchange ran to its end (what the
// controller answered is its own affair); aborted: ESC ended it early;
// failed: a file or disk error was reported to the operator; lost: the line
// was lost during the exchange (or before it), reported to the operator when
// nw is 1; malformed: the controller's answer broke its bounds (a line
// without an end), reported when nw is 1. A file error wins over an abort or
// a loss in the same call, a loss over a malformed answer.
enum class Outcome { done, aborted, failed, lost, malformed };
