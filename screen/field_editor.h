// EditField: the one-line editor behind every input field. It edits a text in
// place inside a dotted field of m cells, in overwrite or insert mode, and
// returns as soon as an ending key is pressed, leaving its code in FieldExit.
// FieldExit also carries the previous exit into the next edit: a blank on entry
// puts the cursor after the text, anything else at the first position.
#pragma once

#include <cstdint>

#include "platform/text.h"

extern uint8_t FieldExit;
// The input text the name dialogs share (work file, upload file name).
extern Text<80> DialogInput;

template <int N>
void EditField(Text<N>& text, int maxLength, int column, int row, uint8_t& exitKey);
// The work horse behind the template: a text of capacity >= 80, kept within 80.
void EditFieldChars(uint8_t* chars, uint8_t& length, int maxLength, int column, int row, uint8_t& exitKey);

template <int N>
void EditField(Text<N>& text, int maxLength, int column, int row, uint8_t& exitKey) {
  static_assert(N >= 80, "an edited text holds at least 80 characters");
  EditFieldChars(text.Chars, text.Length, maxLength, column, row, exitKey);
}
