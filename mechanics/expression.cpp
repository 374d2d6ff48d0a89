// The reader of typed expressions with units ("10mm+0.5in", "2*(3+4)", "5 N·m").
//
// The text is read in three passes over the same tokenizer, none of which
// stores the tokens: first every token is checked, then the grammar, then the
// expression is evaluated. Tokenizer faults therefore win over grammar faults,
// and those over unit faults, wherever each stands in the text ("1e3" is a
// stray "3", not an unknown unit "e"). Sums and products are evaluated in
// loops, so only brackets and signs recurse, and their depth is bounded; time
// and memory grow linearly with the text whatever it holds.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "mechanics/units.h"
#include "model/json_text.h"

namespace tw::mechanics {

namespace {

enum class Tok { End, Number, Unit, Plus, Minus, Times, Divide, Open, Close, Bad };

struct Token {
    Tok kind = Tok::End;
    double value = 0;      // numbers only
    std::string_view raw;  // the text as written
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when there is none.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not characters.
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return n;
}

bool startsAt(std::string_view s, std::size_t i, std::string_view what) {
    return s.substr(i, what.size()) == what;
}

// Bytes of the unit character at s[i] (a letter, "%", the inch mark, "°",
// "µ" or "·"), or 0.
std::size_t unitCharLength(std::string_view s, std::size_t i) {
    const char c = s[i];
    if (isLetter(c) || c == '%' || c == '"') return 1;
    for (std::string_view u : {"°", "µ", "·"}) {
        if (startsAt(s, i, u)) return u.size();
    }
    return 0;
}

// The value of the longest leading part of a number token that reads as a
// decimal number, every "," being a decimal point; NaN when there is none.
double numberValue(std::string_view raw) {
    std::size_t end = 0;
    while (end < raw.size() && isDigit(raw[end])) ++end;
    const std::size_t wholeDigits = end;
    bool comma = false;
    if (end < raw.size() && (raw[end] == '.' || raw[end] == ',')) {
        std::size_t j = end + 1;
        while (j < raw.size() && isDigit(raw[j])) ++j;
        if (j > end + 1) {
            comma = raw[end] == ',';
            end = j;
        }
    }
    if (end == 0) return std::nan("");
    std::string copy;
    std::string_view text = raw.substr(0, end);
    if (comma) {
        copy = text;
        copy[wholeDigits] = '.';
        text = copy;
    }
    double v = 0;
    const auto r =
        std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    if (r.ec == std::errc::result_out_of_range) {
        // Too many digits for a double: huge when the whole part is not zero,
        // otherwise too small to tell from zero.
        return text.find_first_not_of('0') < wholeDigits ? HUGE_VAL : 0.0;
    }
    return v;
}

class Lexer {
  public:
    explicit Lexer(std::string_view text) : s_(text) {}

    Token next() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
        if (pos_ == s_.size()) return {};
        const std::size_t start = pos_;
        const char c = s_[pos_];
        if (isDigit(c) || c == ',' || (c == '.' && pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1]))) {
            while (pos_ < s_.size() && (isDigit(s_[pos_]) || s_[pos_] == '.' || s_[pos_] == ','))
                ++pos_;
            const std::string_view raw = s_.substr(start, pos_ - start);
            return {Tok::Number, numberValue(raw), raw};
        }
        switch (c) {
            case '+':
                return single(Tok::Plus, 1);
            case '-':
                return single(Tok::Minus, 1);
            case '*':
                return single(Tok::Times, 1);
            case '/':
                return single(Tok::Divide, 1);
            case '(':
                return single(Tok::Open, 1);
            case ')':
                return single(Tok::Close, 1);
            default:
                break;
        }
        if (startsAt(s_, pos_, "×")) return single(Tok::Times, std::string_view("×").size());
        if (startsAt(s_, pos_, "÷")) return single(Tok::Divide, std::string_view("÷").size());
        if (unitCharLength(s_, pos_) > 0) {
            // "N·m", "N.m" and "lbf·in" are one unit each; "N m" is two.
            for (;;) {
                if (pos_ == s_.size()) break;
                if (const std::size_t n = unitCharLength(s_, pos_)) {
                    pos_ += n;
                } else if (s_[pos_] == '.' && pos_ + 1 < s_.size() && isLetter(s_[pos_ + 1])) {
                    pos_ += 1;
                } else {
                    break;
                }
            }
            return {Tok::Unit, 0, s_.substr(start, pos_ - start)};
        }
        const std::size_t n = utf8Length(s_, pos_);
        return single(Tok::Bad, n > 0 ? n : 1);
    }

  private:
    Token single(Tok kind, std::size_t bytes) {
        const std::string_view raw = s_.substr(pos_, bytes);
        pos_ += bytes;
        return {kind, 0, raw};
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// A number as the "Unexpected" message shows it: as the document writes
// numbers (the shortest text that reads back to the same double), with words
// for the values JSON has no text for.
std::string numberText(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    return model::numberText(v);
}

// A unit as messages show it: by its normalised name, unless nothing is left
// of it ("·" alone), when an empty pair of quotes would tell the user nothing.
std::string shownUnit(std::string_view raw) {
    std::string key = normaliseUnitName(raw);
    return key.empty() ? std::string(raw) : key;
}

std::string unexpected(const Token& t) {
    std::string shown;
    switch (t.kind) {
        case Tok::End:
            return "Unexpected end";
        case Tok::Number:
            shown = numberText(t.value);
            break;
        case Tok::Unit:
            shown = shownUnit(t.raw);
            break;
        case Tok::Plus:
        case Tok::Minus:
        case Tok::Times:
        case Tok::Divide:
        case Tok::Open:
        case Tok::Close:
            shown = std::string(t.raw);
            break;
        case Tok::Bad:
            // A stray byte that is no character is shown as the replacement
            // character, so the message stays valid text.
            shown = utf8Length(t.raw, 0) == t.raw.size() ? std::string(t.raw) : "\uFFFD";
            break;
    }
    return "Unexpected \"" + shown + "\"";
}

// An intermediate result: a number in the field unit, or with a unit, already internal.
struct Operand {
    double value = 0;
    bool hasUnit = false;
};

// Recursive descent over the grammar
//   expression = term { ("+" | "-") term }
//   term       = factor { ("*" | "/") factor }
//   factor     = ("-" | "+") factor | number [unit] | "(" expression ")" [unit]
// Without `evaluate` it only checks the grammar and the values are meaningless.
class Parser {
  public:
    Parser(std::string_view text, bool evaluate, Quantity q, const UnitContext& ctx)
        : lex_(text), evaluate_(evaluate), q_(q), ctx_(ctx), fieldFactor_(fromDisplay(1, q, ctx)) {}

    std::optional<Operand> parse() {
        advance();
        auto v = expression();
        if (!v) return std::nullopt;
        if (tok_.kind != Tok::End) return fail(unexpected(tok_));
        return v;
    }

    const std::string& error() const { return error_; }

  private:
    void advance() { tok_ = lex_.next(); }

    std::nullopt_t fail(std::string message) {
        error_ = std::move(message);
        return std::nullopt;
    }

    double internal(const Operand& o) const { return o.hasUnit ? o.value : o.value * fieldFactor_; }

    std::optional<Operand> expression() {
        auto a = term();
        if (!a) return std::nullopt;
        while (tok_.kind == Tok::Plus || tok_.kind == Tok::Minus) {
            const bool minus = tok_.kind == Tok::Minus;
            advance();
            const auto b = term();
            if (!b) return std::nullopt;
            if (!a->hasUnit && !b->hasUnit) {
                a->value = minus ? a->value - b->value : a->value + b->value;
            } else {
                const double x = internal(*a), y = internal(*b);
                *a = {minus ? x - y : x + y, true};
            }
        }
        return a;
    }

    std::optional<Operand> term() {
        auto a = factor();
        if (!a) return std::nullopt;
        while (tok_.kind == Tok::Times || tok_.kind == Tok::Divide) {
            const bool times = tok_.kind == Tok::Times;
            advance();
            if (times) {
                const auto b = factor();
                if (!b) return std::nullopt;
                if (!evaluate_) continue;
                if (a->hasUnit && b->hasUnit) return fail("Can't multiply two values with units");
                *a = {a->value * b->value, a->hasUnit || b->hasUnit};
                continue;
            }
            // A bare number with a unit as divisor lends its unit to the
            // quotient: 10/2in is 5 in, not 10 divided by 50.8 mm.
            if (evaluate_ && !a->hasUnit && tok_.kind == Tok::Number) {
                Lexer ahead = lex_;
                const Token unit = ahead.next();
                if (unit.kind == Tok::Unit) {
                    const double literal = tok_.value;
                    advance();
                    advance();
                    if (literal == 0) return fail("Division by zero");
                    const auto f = unitFactor(unit.raw);
                    if (!f) return std::nullopt;
                    *a = {a->value / literal * *f, true};
                    continue;
                }
            }
            const auto b = factor();
            if (!b) return std::nullopt;
            if (!evaluate_) continue;
            if (b->value == 0) return fail("Division by zero");
            if (a->hasUnit && b->hasUnit) {
                *a = {a->value / b->value, false};
            } else if (b->hasUnit) {
                return fail("Can't divide by a value with a unit");
            } else {
                a->value /= b->value;
            }
        }
        return a;
    }

    std::optional<Operand> factor() {
        switch (tok_.kind) {
            case Tok::End:
                return fail("Unexpected end");
            case Tok::Number: {
                const double v = tok_.value;
                advance();
                if (tok_.kind != Tok::Unit) return Operand{v, false};
                const std::string_view unit = tok_.raw;
                advance();
                if (!evaluate_) return Operand{};
                const auto f = unitFactor(unit);
                if (!f) return std::nullopt;
                return Operand{v * *f, true};
            }
            case Tok::Minus:
            case Tok::Plus:
            case Tok::Open:
                break;
            case Tok::Unit:
            case Tok::Times:
            case Tok::Divide:
            case Tok::Close:
            case Tok::Bad:
                return fail(unexpected(tok_));
        }
        if (depth_ == kMaxNesting) return fail("Too deeply nested");
        ++depth_;
        auto v = nested();
        --depth_;
        return v;
    }

    // A sign or a bracket: the only places the grammar recurses.
    std::optional<Operand> nested() {
        const Tok kind = tok_.kind;
        advance();
        if (kind == Tok::Minus) {
            auto v = factor();
            if (v) v->value = -v->value;
            return v;
        }
        if (kind == Tok::Plus) return factor();
        auto inner = expression();
        if (!inner) return std::nullopt;
        if (tok_.kind != Tok::Close) return fail("Missing )");
        advance();
        if (tok_.kind != Tok::Unit) return inner;
        const std::string_view unit = tok_.raw;
        advance();
        if (!evaluate_) return Operand{};
        if (inner->hasUnit) return fail("Unit applied twice");
        const auto f = unitFactor(unit);
        if (!f) return std::nullopt;
        return Operand{inner->value * *f, true};
    }

    // The factor of a written unit, or the message why this field takes none.
    std::optional<double> unitFactor(std::string_view raw) {
        const std::string key = normaliseUnitName(raw);
        const auto unit = findUnit(key, ctx_.scale);
        if (!unit) return fail("Unknown unit \"" + shownUnit(raw) + "\"");
        if (q_ == Quantity::Plain || unit->quantity != q_) {
            return fail("\"" + key + "\" is not a " + std::string(quantityName(q_)) + " unit");
        }
        return unit->factor;
    }

    Lexer lex_;
    Token tok_;
    bool evaluate_;
    Quantity q_;
    const UnitContext& ctx_;
    double fieldFactor_;  // what a bare number in this field is worth internally
    int depth_ = 0;
    std::string error_;
};

std::string_view trimmed(std::string_view s) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const std::size_t first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

Result<double> parseValue(std::string_view text, Quantity q, const UnitContext& ctx) {
    text = trimmed(text);
    if (text.empty()) return Error{"Empty"};
    for (Lexer lex(text);;) {
        const Token t = lex.next();
        if (t.kind == Tok::End) break;
        if (t.kind == Tok::Bad) return Error{unexpected(t)};
    }
    Parser check(text, false, q, ctx);
    if (!check.parse()) return Error{check.error()};
    Parser eval(text, true, q, ctx);
    const auto result = eval.parse();
    if (!result) return Error{eval.error()};
    const double value = result->hasUnit ? result->value : fromDisplay(result->value, q, ctx);
    if (!std::isfinite(value)) return Error{"Not a number"};
    return value;
}

}  // namespace tw::mechanics
