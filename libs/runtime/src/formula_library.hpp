#pragma once

// Formulas are the one use of muParser, which brings the OpenMP runtime with it. The few lines that call it live in a
// small library of their own, which the runtime library loads on the first formula evaluated: a program that
// evaluates none loads neither. The interface is plain C, so that it can be found with dlsym.

#include <cstddef>

extern "C" {

// What a formula may use beyond the parser's own, as the runtime library defines them.
struct QuorinFormulaOperators {
  double (*floor)(double);
  double (*bit_and)(double, double);
  double (*bit_or)(double, double);
  double (*right_shift)(double, double);
  double (*left_shift)(double, double);
  double (*mod)(double, double);
};

struct QuorinFormula;

// A parser of formulas of the variable "value", or null if it could not be made.
QuorinFormula* quorin_formula_create(const QuorinFormulaOperators* operators);

// Null with the result in *result, or the parser's error text, valid until the next call on the same parser.
const char* quorin_formula_evaluate(QuorinFormula* formula, const char* expression, std::size_t length, double value,
                                    double* result);

void quorin_formula_destroy(QuorinFormula* formula);
}
