#pragma once

#include <string>

// The text that a formula's result takes in an attribute value: 17
// significant digits in general notation, the exponent with three digits
// ("1e+017", "1.0000000000000001e-005").
std::string FormatNumber(double value);
