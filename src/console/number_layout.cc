#include "console/number_layout.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/console.h"
#include "console/report_channel.h"

namespace probit {

namespace {

// The decimal digits every layout starts from. The magnitude is
// 0.d1 d2 ... x 10^point; digits beyond the last one held are zeros. An empty
// digit string is the magnitude 0.
struct Decimal {
  std::string digits;
  int point = 0;

  bool isZero() const { return digits.empty(); }
  // The digit at a position counted from d1 (index 0); '0' outside.
  char at(int index) const {
    if (index < 0 || index >= static_cast<int>(digits.size())) return '0';
    return digits[static_cast<std::size_t>(index)];
  }
};

constexpr int kModelDigits = 16;

// Rounds half away from zero to the first `keep` significant digits. `keep`
// may be 0 or negative (a rounding place above d1): the result is then 0, or
// one unit at the rounding place when the first dropped digit is 5 or more.
Decimal roundToDigits(const Decimal& d, int keep) {
  if (keep < 0 || d.isZero()) return Decimal{};
  Decimal r = d;
  if (keep < static_cast<int>(r.digits.size())) {
    const bool up = r.digits[static_cast<std::size_t>(keep)] >= '5';
    r.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
      int i = keep - 1;
      while (i >= 0 && r.digits[static_cast<std::size_t>(i)] == '9') {
        r.digits[static_cast<std::size_t>(i)] = '0';
        --i;
      }
      if (i >= 0) {
        ++r.digits[static_cast<std::size_t>(i)];
      } else {
        // 0.99...9 rounds to 1.00...0: one digit more before the point.
        r.digits.clear();
        r.digits.push_back('1');
        ++r.point;
      }
    }
  }
  while (!r.digits.empty() && r.digits.back() == '0') r.digits.pop_back();
  return r;
}

// The exact decimal value of a finite, nonzero magnitude, taken to 16
// significant digits, rounded half away from zero at the 16th. The library's
// conversion is correctly rounded, so it is asked for enough digits to be
// exact: a value m x 2^-k (m below 2^64) has at most 20 + 0.7 k significant
// digits, an integer below 2^x at most 1 + 0.31 x.
Decimal modelDigits(long double magnitude) {
  int x = 0;
  std::frexp(magnitude, &x);
  const int k = LDBL_MANT_DIG - x;
  const int precision = k > 0 ? 22 + (7 * k + 9) / 10 : 3 + (31 * x) / 100;
  std::vector<char> text(static_cast<std::size_t>(precision) + 32);
  const int length =
      std::snprintf(text.data(), text.size(), "%.*Le", precision, magnitude);
  // "d.ddd...e+X": the digits, then the exponent after 'e'.
  Decimal exact;
  int i = 0;
  for (; i < length && text[static_cast<std::size_t>(i)] != 'e'; ++i) {
    const char c = text[static_cast<std::size_t>(i)];
    if (c >= '0' && c <= '9') exact.digits.push_back(c);
  }
  const long exponent =
      i < length ? std::strtol(text.data() + i + 1, nullptr, 10) : 0;
  exact.point = static_cast<int>(exponent) + 1;
  return roundToDigits(exact, kModelDigits);
}

// The sign and the 16 digits of a finite value. The sign is the stored sign;
// a zero, -0 included, is not negative.
struct ModelValue {
  bool negative = false;
  Decimal magnitude;
};

ModelValue modelValue(long double v) {
  ModelValue m;
  if (v == 0) return m;
  m.negative = v < 0;
  m.magnitude = modelDigits(std::fabs(v));
  return m;
}

// The text of a value that has no digits.
std::string nonFiniteText(long double v) {
  if (std::isnan(v)) return "%NAN";
  return v < 0 ? "%-INF" : "%INF";
}

void appendExponent(std::string& out, long exponent) {
  out += 'E';
  out += exponent < 0 ? '-' : '+';
  const long magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
}

// One field of a template: I integer positions, and when it has a point,
// D decimals.
struct Field {
  int integers = 0;
  bool hasPoint = false;
  int decimals = 0;
};

void appendField(std::string& out, const Field& f, long double v) {
  if (!std::isfinite(v)) {
    out += nonFiniteText(v);
    return;
  }
  const ModelValue m = modelValue(v);
  const int s = m.negative ? 1 : 0;
  const int places = f.hasPoint ? f.decimals : 0;
  const Decimal r = roundToDigits(m.magnitude, m.magnitude.point + places);
  const int n = r.isZero() || r.point < 0 ? 0 : r.point;
  const int excess = n + s - f.integers;

  if (excess <= 4) {
    if (excess > 0) {
      out += '%';
    } else {
      const int blanks = f.integers - n - s;
      const bool zeroDue = n == 0 && blanks > 0;
      out.append(static_cast<std::size_t>(blanks - (zeroDue ? 1 : 0)), ' ');
      if (m.negative) out += '-';
      if (zeroDue) out += '0';
    }
    if (excess > 0 && m.negative) out += '-';
    for (int i = 0; i < n; ++i) out += r.at(i);
    if (f.hasPoint) {
      out += '.';
      for (int j = 1; j <= places; ++j) out += r.at(r.point - 1 + j);
    }
    return;
  }

  // Exponent form: K digits before the point, one position kept for the
  // sign. A one-position field without decimals would leave no digit at all;
  // it keeps one digit before the point instead.
  out += '%';
  int k = f.integers - 1;
  if (k + places == 0) k = 1;
  const Decimal e = roundToDigits(m.magnitude, k + places);
  const int blanks = f.integers - k - s;
  const bool zeroDue = k == 0 && blanks > 0;
  if (blanks > 0) {
    out.append(static_cast<std::size_t>(blanks - (zeroDue ? 1 : 0)), ' ');
  }
  if (m.negative) out += '-';
  if (zeroDue) out += '0';
  for (int i = 0; i < k; ++i) out += e.at(i);
  if (f.hasPoint) {
    out += '.';
    for (int i = k; i < k + places; ++i) out += e.at(i);
  }
  appendExponent(out, static_cast<long>(e.point) - k);
}

// A template split into its leading literal text and its fields, each with
// the literal text that follows it.
struct Segment {
  Field field;
  std::string_view after;
};

struct ParsedTemplate {
  std::string_view lead;
  std::vector<Segment> segments;
};

ParsedTemplate parseTemplate(std::string_view t) {
  ParsedTemplate p;
  // The literal text from `start` to `end` goes after the last field read,
  // or before the first field.
  const auto setLiteral = [&p, t](std::size_t start, std::size_t end) {
    std::string_view& literal =
        p.segments.empty() ? p.lead : p.segments.back().after;
    literal = t.substr(start, end - start);
  };
  std::size_t literalStart = 0;
  std::size_t i = 0;
  while (i < t.size()) {
    if (t[i] != '#') {
      ++i;
      continue;
    }
    setLiteral(literalStart, i);
    Field f;
    while (i < t.size() && t[i] == '#') {
      ++f.integers;
      ++i;
    }
    if (i < t.size() && t[i] == '.') {
      f.hasPoint = true;
      ++i;
      while (i < t.size() && t[i] == '#') {
        ++f.decimals;
        ++i;
      }
    }
    p.segments.push_back(Segment{f, {}});
    literalStart = i;
  }
  setLiteral(literalStart, t.size());
  return p;
}

// Appends the digits of the default layout in fixed form; false, with
// nothing appended, when the number takes the exponent form.
bool appendFixedDigits(std::string& out, const Decimal& d) {
  const int k = static_cast<int>(d.digits.size());
  const int p = d.point;
  if (p > 7 || p - k < -7) return false;
  if (p <= 0) {
    out += '.';
    out.append(static_cast<std::size_t>(-p), '0');
    out += d.digits;
  } else if (p < k) {
    out.append(d.digits, 0, static_cast<std::size_t>(p));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(p));
  } else {
    out += d.digits;
    out.append(static_cast<std::size_t>(p - k), '0');
  }
  return true;
}

}  // namespace

std::string formatTemplate(std::string_view tmpl,
                           std::span<const LayoutValue> values) {
  const ParsedTemplate p = parseTemplate(tmpl);
  std::string out(p.lead);
  if (p.segments.empty()) return out;
  const std::size_t fields = p.segments.size();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::size_t which = i % fields;
    if (i > 0 && which == 0) out += p.lead;
    const Segment& seg = p.segments[which];
    appendField(out, seg.field, values[i].value());
    out += seg.after;
  }
  return out;
}

std::string formatTemplate(std::string_view tmpl,
                           std::initializer_list<LayoutValue> values) {
  return formatTemplate(
      tmpl, std::span<const LayoutValue>(values.begin(), values.size()));
}

std::string formatNumber(LayoutValue value) {
  const long double v = value.value();
  if (!std::isfinite(v)) return nonFiniteText(v) + " ";
  if (v == 0) return " 0 ";
  const ModelValue m = modelValue(v);
  const Decimal d = roundToDigits(m.magnitude, 7);
  std::string out(1, m.negative ? '-' : ' ');
  if (!appendFixedDigits(out, d)) {
    out += d.digits[0];
    if (d.digits.size() > 1) {
      out += '.';
      out.append(d.digits, 1);
    }
    appendExponent(out, static_cast<long>(d.point) - 1);
  }
  out += ' ';
  return out;
}

void printTemplate(Console& console, std::string_view tmpl,
                   std::initializer_list<LayoutValue> values, bool lineEnd) {
  console.write(formatTemplate(tmpl, values));
  if (lineEnd) console.lineEnd();
}

void printTemplate(ReportChannel& report, std::string_view tmpl,
                   std::initializer_list<LayoutValue> values, bool lineEnd) {
  report.write(formatTemplate(tmpl, values));
  if (lineEnd) report.lineEnd();
}

}  // namespace probit
