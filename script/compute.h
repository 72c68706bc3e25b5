// CCompute: the expression evaluator of scenario scripts ("$" tag values, conditions). Integers and
// texts, variables, parentheses, arithmetic, comparison and logic over the variables it derives from.
#pragma once

#include "script/variables.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvane {

class CCompute : public CVariables {
public:
    // Operator codes, one bit each; 0 is no operator.
    enum : uint32_t {
        kOpMultiply = 0x4,
        kOpDivide = 0x8,
        kOpModulo = 0x10,
        kOpAdd = 0x20,
        kOpSubtract = 0x40,
        kOpLess = 0x200,
        kOpGreater = 0x400,
        kOpLessEqual = 0x800,
        kOpGreaterEqual = 0x1000,
        kOpEqual = 0x2000,
        kOpNotEqual = 0x4000,
        kOpAnd = 0x40000,
        kOpOr = 0x80000,
    };

    // Parentheses nest this deep at most (groups and name splices alike); deeper input is invalid, so a
    // hostile script cannot exhaust the stack through recursion.
    static constexpr int kMaxNestingDepth = 128;

    CCompute();

    // The value as text (integers in decimal), or "" when the expression is invalid. A name that is read
    // and missing is created with the value 0. Nothing is logged.
    std::string evaluate(const std::string& expression);

    void addQuoteChar(char c) { quoteChars.insert(c); }
    const std::set<char>& getQuoteChars() const { return quoteChars; }

    // The operator code of the text at pos, 0 when none; two-byte operators are the codes of "&&", "||",
    // "==", "!=", "<=", ">=".
    static uint32_t operatorKind(const std::string& text, size_t pos);

protected:
    // Evaluates from pos up to the end or the ')' closing this level (which it consumes); null when invalid.
    CVariant* parseExpression(const std::string& text, size_t& pos, int depth);
    CVariant* makeTempValue(int32_t value);
    CVariant* makeTempValue(const std::string& value);
    // From the digits of a number token: like strtol in that base, clamped to the 32-bit limits.
    CVariant* makeTempValue(const std::string& text, size_t begin, size_t end, int base);
    CVariant* findOrCreateVariable(const std::string& name);

    std::set<char> quoteChars;
    std::vector<std::unique_ptr<CVariant>> temporaries; // every value made by the running evaluation
    int charCodeKind;                                   // the character-code setting when constructed

private:
    struct SNode {
        CVariant* value; // a value node when op is 0
        uint32_t op;
    };

    bool parseName(const std::string& text, size_t& pos, int depth, std::string& name);
    bool parseTextLiteral(const std::string& text, size_t& pos, std::string& literal) const;
    CVariant* applyOperator(uint32_t op, CVariant* left, CVariant* right);
    CVariant* reduce(std::vector<SNode>& nodes);
};

} // namespace tolvane
