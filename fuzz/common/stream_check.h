// Checks of a raw token stream: its shape, derived from the format and the
// matching rules alone, and a reference scanner that applies the token rules
// (longest match, then the lowest rule) independently of the flex engine.
#pragma once

#include <string>
#include <string_view>

#include "common/models.h"

// Fails the run unless `out`, written by the scanner for the input `in`
// with the source name `name`, has these properties:
//  - it is a sequence of whole lines, each a token line, an unknown-symbol
//    line, a line mark, or a pragma comment line right after its line mark;
//  - there is one line mark per LF of the input, numbered 1 to n in order,
//    each naming the source;
//  - each token line's number lies in its class's range: keyword 1..97,
//    special_character 101..132, double_char_symbol 166..172, the list
//    classes 201 and up (this last one only when `list_from_201`);
//  - the lines rebuild the input: token texts and unknown bytes stand in the
//    input in order, at increasing positions, separated only by blanks, and
//    each line mark stands for an LF or for a comment with its LF (a pragma
//    comment, and only one, is followed by its pragma comment line); nothing
//    of the input is left over.
void CheckStreamShape(std::string_view in, std::string_view name, std::string_view out, bool list_from_201);

// The raw token stream that the token rules give for `in`; lexemes are
// registered with `registry` as the scanner registers them.
std::string ReferenceScan(std::string_view in, std::string_view name, RegistryModel &registry);
