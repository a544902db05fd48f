// Floating-point text as Go's strconv.FormatFloat writes it for the verbs the
// formatter passes on (e E f F g G x X): shortest round-trip digits when prec
// is negative, else exactly prec digits (after the point for e and f,
// significant for g), correctly rounded for any precision.
#pragma once

#include <string>

namespace vmwp::runtime {

// v as text; float32 picks the shortest digits of the float value. NaN is
// "NaN", infinities "+Inf" and "-Inf"; negative values (and -0) start with
// '-'.
std::string FormatFloat(double v, bool float32, char verb, int prec);

}  // namespace vmwp::runtime
