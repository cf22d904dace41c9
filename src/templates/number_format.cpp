#include "templates/number_format.h"

#include <boost/lexical_cast.hpp>

namespace {

const std::size_t ExponentDigits = 3;

}  // namespace

std::string FormatNumber(double value)
{
    // The C library here writes at least two exponent digits; catalogs made
    // by the tool have always carried three.
    std::string text = boost::lexical_cast<std::string>(value);
    const std::size_t exponent = text.find('e');
    if (exponent == std::string::npos || exponent + 1 >= text.size()) {
        return text;
    }
    std::size_t digits = exponent + 1;
    if (text[digits] == '+' || text[digits] == '-') {
        ++digits;
    }
    const std::size_t count = text.size() - digits;
    if (count < ExponentDigits) {
        text.insert(digits, ExponentDigits - count, '0');
    }
    return text;
}
