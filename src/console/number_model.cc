#include "console/number_model.h"

#include <climits>
#include <cmath>

namespace probit {

namespace {

[[noreturn]] void fail(const char* message) { throw FatalError(message); }

}  // namespace

Single store(Extended e) {
  const float f = static_cast<float>(e.value());
  if (!std::isfinite(f)) fail("Overflow");
  return Single::fromFloat(f);
}

Single::Single(Extended e) : v_(store(e).value()) {}

Single& Single::operator+=(Extended e) {
  *this = Extended(*this) + e;
  return *this;
}

Single& Single::operator-=(Extended e) {
  *this = Extended(*this) - e;
  return *this;
}

Extended operator/(Extended a, Extended b) {
  if (b.value() == 0.0L) fail("Division by zero");
  return Extended::of(a.value() / b.value());
}

Extended abs(Extended x) { return Extended::of(fabsl(x.value())); }

Extended sqrt(Extended x) {
  if (x.value() < 0.0L) fail("Illegal function call");
  return Extended::of(sqrtl(x.value()));
}

Extended ln(Extended x) {
  if (!(x.value() > 0.0L)) fail("Illegal function call");
  return Extended::of(logl(x.value()));
}

Extended exp(Extended x) {
  const long double r = expl(x.value());
  if (!std::isfinite(r)) fail("Overflow");
  return Extended::of(r);
}

Extended power(Extended base, Extended exponent) {
  return Extended::of(powl(base.value(), exponent.value()));
}

int roundIndex(Extended x) {
  // nearbyintl rounds in the current rounding mode, which the program never
  // changes from round-to-nearest-even.
  const long double r = nearbyintl(x.value());
  if (!(r >= static_cast<long double>(INT_MIN) &&
        r <= static_cast<long double>(INT_MAX))) {
    fail("Overflow");
  }
  return static_cast<int>(r);
}

}  // namespace probit
