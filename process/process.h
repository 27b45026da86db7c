// Part-program processing: the processing menu and its four operations.
#pragma once

#include <cstdint>

// The pull-down of "ОБРАБОТКА УП": -1 when its window cannot be created, 27
// after ESC, 75 or 77 after Left or Right.
int Upprog();
// The item Upprog highlights, 0..3; kept from one opening to the next.
extern int16_t na;

void Podup();   // cut a part program into parts
void Prodol();  // write the restart program "prodol"
void Podkach(); // load the parts into the controller
void Podcon();  // continue an interrupted loading
