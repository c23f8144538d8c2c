#include "formula_library.hpp"

#include <muParser.h>

#include <exception>
#include <string>

struct QuorinFormula {
  explicit QuorinFormula(const QuorinFormulaOperators& operators) {
    parser.DefineFun("floor", operators.floor);
    parser.DefineOprt("&", operators.bit_and);
    parser.DefineOprt("|", operators.bit_or);
    parser.DefineOprt(">>", operators.right_shift);
    parser.DefineOprt("<<", operators.left_shift);
    parser.DefineOprt("%", operators.mod);
    parser.DefineVar("value", &value);
  }

  mu::Parser parser;
  double value = 0;
  std::string error;
};

extern "C" {

QuorinFormula* quorin_formula_create(const QuorinFormulaOperators* operators) {
  try {
    return new QuorinFormula(*operators);
  } catch (const std::exception&) {
    return nullptr;
  }
}

const char* quorin_formula_evaluate(QuorinFormula* formula, const char* expression, std::size_t length, double value,
                                    double* result) {
  formula->value = value;
  try {
    formula->parser.SetExpr(std::string(expression, length));
    *result = formula->parser.Eval();
    return nullptr;
  } catch (const mu::ParserError& error) {
    formula->error = error.GetMsg();
  }
  return formula->error.c_str();
}

void quorin_formula_destroy(QuorinFormula* formula) { delete formula; }
}
