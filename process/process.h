// Part-program processing: the processing menu and its four operations.
#pragma once

#include <cstdint>

#include "screen/pulldown.h"

// The pull-down of "ОБРАБОТКА УП", until it is left.
PulldownEnd Upprog();
// The item Upprog highlights, 0..3; kept from one opening to the next.
extern int16_t na;

void Podup();   // cut a part program into parts
void Prodol();  // write the restart program "prodol"
void Podkach(); // load the parts into the controller
void Podcon();  // continue an interrupted loading
