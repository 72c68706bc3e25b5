/*
 * Evaluates script expressions in two stages. parseExpression walks the text once, turning
 * numbers, quoted texts, groups and variable names into value nodes and operator bytes into
 * operator nodes, recursing for each group or name splice. reduce then folds that flat list in six
 * passes, strongest binding first. Every intermediate value is a CVariant owned by temporaries,
 * which evaluate cuts back once the result is read. Any invalid step yields null, which evaluate
 * turns into an empty text.
 */
#include "script/compute.h"

#include "core/char_code.h"

#include <algorithm>
#include <limits>

namespace tolvane {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Arithmetic is done on 64 bits and wrapped to 32, so no step can overflow (INT32_MIN / -1 included).
int32_t wrap32(int64_t value) {
    return (int32_t)(uint32_t)(uint64_t)value;
}

// The six reduction passes, strongest binding first.
const uint32_t kPasses[] = {
    CCompute::kOpMultiply | CCompute::kOpDivide | CCompute::kOpModulo,
    CCompute::kOpAdd | CCompute::kOpSubtract,
    CCompute::kOpLess | CCompute::kOpGreater | CCompute::kOpLessEqual | CCompute::kOpGreaterEqual,
    CCompute::kOpEqual | CCompute::kOpNotEqual,
    CCompute::kOpAnd,
    CCompute::kOpOr,
};
constexpr int kAdditivePass = 1;
constexpr int kOrPass = 5;

} // namespace

CCompute::CCompute() : charCodeKind(CharCodeKind) {}

uint32_t CCompute::operatorKind(const std::string& text, size_t pos) {
    if (pos >= text.size()) return 0;
    const char c = text[pos];
    const char next = pos + 1 < text.size() ? text[pos + 1] : '\0';
    if (c == '&' && next == '&') return kOpAnd;
    if (c == '|' && next == '|') return kOpOr;
    if (c == '=' && next == '=') return kOpEqual;
    if (c == '!' && next == '=') return kOpNotEqual;
    if (c == '<' && next == '=') return kOpLessEqual;
    if (c == '>' && next == '=') return kOpGreaterEqual;
    // A single operator byte followed by one of these is part of a name ("+=", "<&").
    if (next == '&' || next == '=' || next == '|') return 0;
    // A lone '=', '!', '&' or '|' is no operator, so it stays part of a name.
    switch (c) {
    case '%':
        return kOpModulo;
    case '*':
        return kOpMultiply;
    case '+':
        return kOpAdd;
    case '-':
        return kOpSubtract;
    case '/':
        return kOpDivide;
    case '<':
        return kOpLess;
    case '>':
        return kOpGreater;
    default:
        return 0;
    }
}

std::string CCompute::evaluate(const std::string& expression) {
    // Expressions are C strings to scripts: nothing after a NUL byte takes part.
    const std::string text = expression.substr(0, expression.find('\0'));
    // A store that evaluates again from inside a lookup must not free the values of the outer evaluation.
    const size_t outerTemporaries = temporaries.size();
    size_t pos = 0;
    CVariant* result = parseExpression(text, pos, 0);
    // The result may be one of the temporaries, so its text is taken before they are cut back.
    std::string value = result ? result->getString() : std::string();
    temporaries.resize(outerTemporaries);
    return value;
}

CVariant* CCompute::makeTempValue(int32_t value) {
    // Each value sits behind its own unique_ptr, so pointers handed out earlier stay valid when
    // the vector grows.
    temporaries.push_back(std::make_unique<CVariant>());
    temporaries.back()->setInt(value);
    return temporaries.back().get();
}

CVariant* CCompute::makeTempValue(const std::string& value) {
    temporaries.push_back(std::make_unique<CVariant>());
    temporaries.back()->setString(value);
    return temporaries.back().get();
}

CVariant* CCompute::makeTempValue(const std::string& text, size_t begin, size_t end, int base) {
    // A hexadecimal token from parseExpression starts with "0x" or "0X"; "0x" alone leaves no
    // digits and gives 0.
    if (base == 16 && end - begin >= 2 && text[begin] == '0' &&
        (text[begin + 1] == 'x' || text[begin + 1] == 'X'))
        begin += 2;
    const int64_t limit = std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        // The caller scanned only digits of the base, so each byte maps to 0 to 15; "0x1F" gives
        // 1*16+15 = 31.
        int digit = isDecimalDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
        value = value * base + digit;
        // Digits stop at INT32_MAX, so "3000000000" gives 2147483647.
        if (value > limit) {
            value = limit;
            break;
        }
    }
    return makeTempValue((int32_t)value);
}

CVariant* CCompute::findOrCreateVariable(const std::string& name) {
    CVariant* value = find(name);
    if (value) return value;
    setInt(name, 0);
    return find(name);
}

bool CCompute::parseTextLiteral(const std::string& text, size_t& pos, std::string& literal) const {
    // Any quote character closes the literal, not only the one that opened it; a backslash takes
    // the next byte as it is, so "a\"b" gives a"b.
    ++pos; // the opening quote
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '\\') {
            if (pos + 1 >= text.size()) break;
            literal += text[pos + 1];
            pos += 2;
            continue;
        }
        int trail = 0;
        // Trail bytes of a multi-byte character are copied unexamined, so one equal to a quote or
        // backslash neither closes nor escapes.
        if (isLeadByte((unsigned char)c, &trail, charCodeKind)) {
            const size_t length = std::min<size_t>(1 + (size_t)trail, text.size() - pos);
            literal.append(text, pos, length);
            pos += length;
            continue;
        }
        ++pos;
        if (quoteChars.count(c)) return true;
        literal += c;
    }
    pos = text.size();
    return false;
}

bool CCompute::parseName(const std::string& text, size_t& pos, int depth, std::string& name) {
    // Reads up to a blank, ')' or an operator; "x(1+1)" becomes the name "x2", the group being
    // evaluated first.
    while (pos < text.size()) {
        const char c = text[pos];
        if (isBlank(c) || c == ')' || operatorKind(text, pos) != 0) break;
        if (quoteChars.count(c)) return false;
        if (c == '(') {
            if (depth + 1 > kMaxNestingDepth) return false;
            ++pos;
            CVariant* part = parseExpression(text, pos, depth + 1);
            // The part's text becomes part of the name; an invalid part leaves no name to look up.
            if (!part) return false;
            name += part->getString();
            continue;
        }
        int trail = 0;
        size_t length = 1;
        if (isLeadByte((unsigned char)c, &trail, charCodeKind))
            length = std::min<size_t>(1 + (size_t)trail, text.size() - pos);
        name.append(text, pos, length);
        pos += length;
    }
    return true;
}

CVariant* CCompute::parseExpression(const std::string& text, size_t& pos, int depth) {
    std::vector<SNode> nodes;
    // True where a value may come next: at the start or after an operator, so two values in a row
    // ("1 2") are invalid.
    auto valueMayStand = [&nodes] { return nodes.empty() || nodes.back().op != 0; };

    while (pos < text.size()) {
        const char c = text[pos];
        if (isBlank(c)) {
            ++pos;
            continue;
        }
        // Closes this level; at depth 0 a stray ')' ends the whole expression, so "1)+2" gives
        // "1".
        if (c == ')') {
            ++pos;
            break;
        }

        CVariant* value = nullptr;
        if (isDecimalDigit(c)) {
            const size_t begin = pos;
            int base = 10;
            while (pos < text.size() && isDecimalDigit(text[pos])) ++pos;
            // Only a lone leading 0 starts a hexadecimal number: "0x1A" gives 26, while "00x1"
            // leaves "x1" as a name next to a value, which is invalid.
            if (pos - begin == 1 && text[begin] == '0' && pos < text.size() &&
                (text[pos] == 'x' || text[pos] == 'X')) {
                base = 16;
                ++pos;
                while (pos < text.size() && isHexDigit(text[pos])) ++pos;
            }
            if (!valueMayStand()) return nullptr;
            value = makeTempValue(text, begin, pos, base);
            // A number right after an operator that opens the list or follows another operator is signed.
            const size_t count = nodes.size();
            // The operator is unary when it is first or follows another operator: in "3*-2" the
            // nodes are 3, *, - so the - folds into -2, while in "5-2" it stays binary. A unary
            // operator other than + or - is invalid.
            if (count > 0 && (count == 1 || nodes[count - 2].op != 0)) {
                const uint32_t sign = nodes.back().op;
                if (sign == kOpSubtract)
                    value->setInt(wrap32(-(int64_t)value->getInt()));
                else if (sign != kOpAdd)
                    return nullptr;
                nodes.pop_back();
            }
        } else if (quoteChars.count(c)) {
            std::string literal;
            // A literal without its closing quote is dropped; it ran to the end of the text.
            if (!parseTextLiteral(text, pos, literal)) continue;
            if (!valueMayStand()) return nullptr;
            value = makeTempValue(literal);
        } else if (c == '(') {
            if (depth + 1 > kMaxNestingDepth) return nullptr;
            ++pos;
            value = parseExpression(text, pos, depth + 1);
            // An invalid group makes the whole expression invalid at once, so no later name is created for
            // an expression that has no value.
            if (!value) return nullptr;
            if (!valueMayStand()) return nullptr;
        } else if (uint32_t op = operatorKind(text, pos)) {
            const bool twoBytes = op == kOpAnd || op == kOpOr || op == kOpEqual || op == kOpNotEqual ||
                                  op == kOpLessEqual || op == kOpGreaterEqual;
            pos += twoBytes ? 2 : 1;
            nodes.push_back({nullptr, op});
            continue;
        } else {
            std::string name;
            if (!parseName(text, pos, depth, name)) return nullptr;
            if (!valueMayStand()) return nullptr;
            // Names are looked up, and created at 0 when missing, as they are parsed, so both
            // sides of && and || are read.
            value = findOrCreateVariable(name);
            if (!value) return nullptr;
        }
        nodes.push_back({value, 0});
    }
    return reduce(nodes);
}

CVariant* CCompute::applyOperator(uint32_t op, CVariant* left, CVariant* right) {
    switch (op) {
    case kOpMultiply:
        // Products, sums and differences are taken on 64 bits and wrapped, so 65536*65536 gives 0.
        return makeTempValue(wrap32((int64_t)left->getInt() * right->getInt()));
    case kOpDivide:
    case kOpModulo: {
        const int64_t a = left->getInt();
        const int64_t b = right->getInt();
        // Division or modulo by zero makes the whole expression invalid; otherwise -7/2 gives -3,
        // -7%2 gives -1, and INT32_MIN / -1 wraps back to INT32_MIN.
        if (b == 0) return nullptr;
        return makeTempValue(wrap32(op == kOpDivide ? a / b : a % b));
    }
    case kOpAdd:
        // Integer addition only when both sides are numbers; otherwise their texts are joined.
        if (left->isNumber() && right->isNumber())
            return makeTempValue(wrap32((int64_t)left->getInt() + right->getInt()));
        return makeTempValue(left->getString() + right->getString());
    case kOpSubtract:
        return makeTempValue(wrap32((int64_t)left->getInt() - right->getInt()));
    case kOpLess:
        return makeTempValue(left->getInt() < right->getInt() ? 1 : 0);
    case kOpGreater:
        return makeTempValue(left->getInt() > right->getInt() ? 1 : 0);
    case kOpLessEqual:
        return makeTempValue(left->getInt() <= right->getInt() ? 1 : 0);
    case kOpGreaterEqual:
        return makeTempValue(left->getInt() >= right->getInt() ? 1 : 0);
    case kOpEqual:
    case kOpNotEqual: {
        bool same;
        // A text on either side makes equality textual; the ordering operators always compare
        // integers.
        if (left->isString() || right->isString())
            same = left->getString() == right->getString();
        else
            same = left->getInt() == right->getInt();
        return makeTempValue((same == (op == kOpEqual)) ? 1 : 0);
    }
    case kOpAnd: {
        const bool a = left->getInt() != 0;
        const bool b = right->getInt() != 0;
        return makeTempValue(a && b ? 1 : 0);
    }
    case kOpOr: {
        const bool a = left->getInt() != 0;
        const bool b = right->getInt() != 0;
        return makeTempValue(a || b ? 1 : 0);
    }
    default:
        return nullptr;
    }
}

// Each pass walks the list left to right, so operators of one level group to the left: "10-3-2"
// folds to 7 then 5, and "2+3*4" becomes 2, +, 12 in the first pass and 14 in the second.
CVariant* CCompute::reduce(std::vector<SNode>& nodes) {
    std::vector<SNode> out;
    out.reserve(nodes.size());
    for (int pass = 0; pass < (int)(sizeof kPasses / sizeof kPasses[0]); ++pass) {
        out.clear();
        for (size_t i = 0; i < nodes.size(); ++i) {
            const SNode node = nodes[i];
            // A leading + or - that no number absorbed is passed through here; the check after the
            // passes makes such an expression, like "-a", invalid.
            if (!(node.op & kPasses[pass]) || (pass == kAdditivePass && i == 0)) {
                out.push_back(node);
                continue;
            }
            const bool haveLeft = !out.empty() && out.back().op == 0;
            const bool haveRight = i + 1 < nodes.size() && nodes[i + 1].op == 0;
            if (!haveLeft || !haveRight) {
                // Only the || pass tolerates a missing operand, copying the rest unchanged: "1 ||"
                // yields 1, while "1 +" or "|| 1" is invalid.
                if (pass != kOrPass) return nullptr;
                out.insert(out.end(), nodes.begin() + (std::ptrdiff_t)i, nodes.end());
                break;
            }
            CVariant* result = applyOperator(node.op, out.back().value, nodes[i + 1].value);
            if (!result) return nullptr;
            // The result replaces the left operand in out and the right operand is skipped, so a
            // chain keeps folding into the same node.
            out.back().value = result;
            ++i;
        }
        nodes.swap(out);
    }
    // An empty list (blank text) or one still starting with an operator has no value.
    if (nodes.empty() || nodes.front().op != 0) return nullptr;
    return nodes.front().value;
}

} // namespace tolvane
