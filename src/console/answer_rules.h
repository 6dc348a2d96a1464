#ifndef PROBIT_CONSOLE_ANSWER_RULES_H_
#define PROBIT_CONSOLE_ANSWER_RULES_H_

#include <optional>
#include <string>
#include <string_view>

#include "console/number_model.h"

namespace probit {

// How a typed line is read as an answer. Pure functions: the console writes
// "Redo from start" (and the message, when there is one) for a refused line.

// A text answer: leading blanks skipped; a quoted answer runs to the next
// double quote (only blanks may follow it); otherwise up to the first comma,
// which refuses the line, with trailing blanks removed. nullopt: refused.
std::optional<std::string> readTextAnswer(std::string_view line);

// A number answer, or why the line was refused.
struct NumberAnswer {
  enum class Status {
    kAccepted,
    kRefused,       // not a number: "Redo from start" only
    kOverflow,      // too large for single precision: "Overflow" first
    kTypeMismatch,  // a misplaced type mark: "Type mismatch" first
  };
  Status status = Status::kRefused;
  Single value;  // the number rounded to single precision, when accepted
};

// Blanks anywhere are ignored; an optional sign, digits with at most one
// point, an optional exponent (E or D); or &H hexadecimal, &O or & octal;
// a type mark !, # after any number, % and & only after a whole number
// written without point or exponent (% only from -32768 to 32767). An empty
// line gives 0.
NumberAnswer readNumberAnswer(std::string_view line);

// The message line written before "Redo from start" for a refused number
// answer: "Overflow", "Type mismatch", or empty.
std::string_view refusalMessage(NumberAnswer::Status status);

}  // namespace probit

#endif  // PROBIT_CONSOLE_ANSWER_RULES_H_
