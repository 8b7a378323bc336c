/*
 * Compiles a formula into a tree of nodes kept in one vector, using an operator-precedence
 * (shunting-yard) pass over the tokens, and evaluates that tree recursively. Compile tokenizes the
 * formula, then hands each token to one step (PushOperand, OpenFunction, PushOperator,
 * CloseOrNext, TernaryColon). These steps share a Parse state: an operand stack of node indices
 * with their depths, and a stack of pending operators, parentheses, calls and ternaries. Emit
 * turns a pending entry into a node over the operands on the stack, so every child sits before its
 * parent and the last node left is the root. Evaluate works only after a successful Compile and
 * walks the tree from mRoot.
 */
#include "Evaluator.h"

#include <algorithm>

#include "EvalTokenizer.h"

namespace ky::gc {

// Turns one finished operator into a tree node over the operands on the stack.
EvalStatus Evaluator::Emit(const Pending &p, std::vector<int> &stack, std::vector<int> &depth)
{
    // A parenthesis or an unanswered "?" that is still pending when Emit reaches it means its
    // closing token never came; the final PopUntil in Compile reaches these for input such as
    // "(1+2" or "a ? b".
    if (p.kind == Pending::Paren || p.kind == Pending::Question)
        return p.kind == Pending::Paren ? EvalStatus::MissingParenthesis : EvalStatus::TernaryMismatch;
    // Only a call carries its own argument count, counted through its commas; an operator takes
    // its own minimum, so the range check below matters for calls.
    int count = p.kind == Pending::Function ? p.argCount : p.op->minArgs;
    if (count < p.op->minArgs || count > p.op->maxArgs)
        return EvalStatus::WrongArgumentCount;
    // Too few operands on the stack is reported before any node is built, leaving mNodes
    // unchanged.
    if (static_cast<int>(stack.size()) < count)
        return EvalStatus::MissingOperand;
    Expr e;
    e.op = p.op;
    e.argCount = count;
    int d = 0;
    // Operands are popped from the last argument down, so args[0] holds the leftmost one; the
    // node's depth is one more than its deepest child, e.g. "1+2" has leaves of depth 1 and a node
    // of depth 2.
    for (int k = count - 1; k >= 0; --k) {
        e.args[k] = stack.back();
        d = std::max(d, depth[static_cast<size_t>(stack.back())]);
        stack.pop_back();
    }
    // Bounding the tree's height bounds the recursion in Eval.
    if (d + 1 > kMaxDepth)
        return EvalStatus::StackOverflow;
    // Children were pushed earlier, so each child index is smaller than its parent's; the new
    // node's index takes the place of its operands on the stack.
    mNodes.push_back(e);
    depth.push_back(d + 1);
    stack.push_back(static_cast<int>(mNodes.size() - 1));
    return EvalStatus::Ok;
}

template <class Stop>
EvalStatus Evaluator::PopUntil(Parse &parse, Stop stop)
{
    // An entry is emitted before it is popped, so a failing Emit leaves it on the stack while the
    // error goes straight back to Compile.
    while (!parse.ops.empty() && !stop(parse.ops.back())) {
        EvalStatus st = Emit(parse.ops.back(), parse.out, parse.depth);
        if (st != EvalStatus::Ok)
            return st;
        parse.ops.pop_back();
    }
    return EvalStatus::Ok;
}

// A name followed by "(": the function and its opening parenthesis (k moves past it).
EvalStatus Evaluator::OpenFunction(const std::vector<EvalToken> &tokens, size_t &k, Parse &parse)
{
    const EvalOperator *f = FindFunction(tokens[k].text);
    if (!f)
        return EvalStatus::UnknownFunction;
    // A call starts with one argument; each comma in CloseOrNext adds one, and the Paren pushed
    // above it marks where its arguments end.
    parse.ops.push_back({Pending::Function, f, 1});
    parse.ops.push_back({Pending::Paren, nullptr, 0});
    // k now points at the "(", which the loop in Compile skips when it increments k; a ")" right
    // after it is an empty argument list, refused because a call always counts at least one
    // argument.
    ++k;
    if (k + 1 < tokens.size() && tokens[k + 1].kind == TokenKind::RightParen)
        return EvalStatus::WrongArgumentCount;
    return EvalStatus::Ok;
}

// A number or a variable: a leaf.
void Evaluator::PushOperand(const EvalToken &t, Parse &parse)
{
    // Numbers and variables share one node shape: a variable keeps its name for lookup at
    // evaluation, a number keeps its parsed value, and depth 1 marks a leaf for the limit in Emit.
    Expr e;
    e.isVariable = t.kind == TokenKind::Name;
    e.name = t.text;
    e.number = t.number;
    mNodes.push_back(e);
    parse.depth.push_back(1);
    parse.out.push_back(static_cast<int>(mNodes.size() - 1));
    // After an operand only an operator, ")", "," or ":" may follow.
    parse.expectOperand = false;
}

// ")" closes a parenthesis (and the call it opened); "," ends one argument of a call.
EvalStatus Evaluator::CloseOrNext(const EvalToken &t, Parse &parse)
{
    // A "," or ")" right after an operator or "(" has no operand before it.
    if (parse.expectOperand)
        return EvalStatus::MissingOperand;
    // Operators inside the group are emitted, which leaves the nearest open Paren on top.
    EvalStatus s = PopUntil(parse, [](const Pending &p) { return p.kind == Pending::Paren; });
    if (s != EvalStatus::Ok)
        return s;
    std::vector<Pending> &ops = parse.ops;
    if (ops.empty())
        return EvalStatus::UnbalancedParenthesis;
    // A Function entry directly under the Paren means the group belongs to a call: for "f(a, b)"
    // the comma raises the count from 1 to 2 and the ")" emits the call over both operands.
    bool inFunction = ops.size() >= 2 && ops[ops.size() - 2].kind == Pending::Function;
    // A comma keeps the Paren open and asks for the next argument; outside a call it has no place.
    if (t.kind == TokenKind::Comma) {
        if (!inFunction)
            return EvalStatus::UnbalancedParenthesis;
        ++ops[ops.size() - 2].argCount;
        parse.expectOperand = true;
        return EvalStatus::Ok;
    }
    // The ")" removes the Paren; a call's Function entry, now on top, becomes a node at once.
    ops.pop_back();
    if (inFunction) {
        if ((s = Emit(ops.back(), parse.out, parse.depth)) != EvalStatus::Ok)
            return s;
        ops.pop_back();
    }
    return EvalStatus::Ok;
}

// The ":" of "a ? b : c": the pending "?" becomes a ternary.
EvalStatus Evaluator::TernaryColon(Parse &parse)
{
    if (parse.expectOperand)
        return EvalStatus::MissingOperand;
    // Emits the operators of the middle branch, stopping at the matching "?"; reaching a
    // parenthesis first means the ":" has no "?" in its own group.
    EvalStatus s = PopUntil(
        parse, [](const Pending &p) { return p.kind == Pending::Paren || p.kind == Pending::Question; });
    if (s != EvalStatus::Ok)
        return s;
    if (parse.ops.empty() || parse.ops.back().kind != Pending::Question)
        return EvalStatus::TernaryMismatch;
    // The entry becomes Ternary and stays pending until the else-branch is complete, when Emit
    // builds it over the condition and both branches.
    parse.ops.back().kind = Pending::Ternary;
    parse.expectOperand = true;
    return EvalStatus::Ok;
}

// A unary operator where an operand is expected, else a binary one after the operators it binds
// tighter than (or as tight as, left-associative) are emitted.
EvalStatus Evaluator::PushOperator(const EvalToken &t, Parse &parse)
{
    // Where an operand is expected only a unary form fits; it is pushed without emitting anything
    // because it applies to what follows it.
    if (parse.expectOperand) {
        const EvalOperator *u = FindUnaryOperator(t.text);
        if (!u)
            return EvalStatus::MissingOperand;
        parse.ops.push_back({Pending::Operator, u, 1});
        return EvalStatus::Ok;
    }
    const EvalOperator *b = FindBinaryOperator(t.text);
    if (!b)
        return EvalStatus::MissingOperand;  // "~" or "!" after an operand
    // Parentheses, calls and unanswered "?" entries stop the pop, so an operator never reaches
    // outside its group.
    EvalStatus s = PopUntil(parse, [b](const Pending &p) {
        if (p.kind != Pending::Operator && p.kind != Pending::Ternary)
            return true;
        // A new "?" emits every pending operator down to an earlier ternary, so its whole left
        // side becomes the condition and "a ? b : c ? d : e" nests the second ternary in the first
        // one's else-branch.
        if (b->kind == OpKind::Ternary)
            return p.kind == Pending::Ternary;
        // A pending operator is emitted when it binds tighter, or equally tight and the new one is
        // left-associative: for such an operator o, "a o b o c" emits the first o before pushing
        // the second, giving (a o b) o c.
        return !(p.op->precedence > b->precedence || (p.op->precedence == b->precedence && !b->rightAssoc));
    });
    if (s != EvalStatus::Ok)
        return s;
    // A ternary operator waits as Question until its ":" arrives.
    parse.ops.push_back({b->kind == OpKind::Ternary ? Pending::Question : Pending::Operator, b, 0});
    parse.expectOperand = true;
    return EvalStatus::Ok;
}

EvalStatus Evaluator::Compile(const std::string &formula)
{
    // The tree and mRoot are cleared first, so after a failed compile Evaluate has nothing to run.
    mFormula = formula;
    mNodes.clear();
    mRoot = -1;
    mErrorAt = 0;
    std::vector<EvalToken> tokens;
    EvalStatus s = Tokenize(formula, tokens, mErrorAt);
    if (s != EvalStatus::Ok)
        return s;
    if (tokens.empty())
        return EvalStatus::EmptyExpression;
    // Longer inputs are refused before parsing, with the same status as a tree that grows too
    // deep.
    if (tokens.size() > kMaxTokens)
        return EvalStatus::StackOverflow;

    Parse parse;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const EvalToken &t = tokens[k];
        // An error in any step is reported at the offset of the token being handled.
        mErrorAt = t.offset;
        // A name is a call only when "(" follows it directly; otherwise it is a variable.
        bool callsFunction =
            t.kind == TokenKind::Name && k + 1 < tokens.size() && tokens[k + 1].kind == TokenKind::LeftParen;
        // Two operands in a row, e.g. "2 3", have no operator between them.
        if ((t.kind == TokenKind::Number || t.kind == TokenKind::Name) && !parse.expectOperand)
            return EvalStatus::MissingOperator;
        if (callsFunction) {
            if ((s = OpenFunction(tokens, k, parse)) != EvalStatus::Ok)
                return s;
            continue;
        }
        switch (t.kind) {
        case TokenKind::Number:
        case TokenKind::Name:
            PushOperand(t, parse);
            break;
        case TokenKind::LeftParen:
            // A "(" right after an operand, e.g. "2(3)", would need an implied operator.
            if (!parse.expectOperand)
                return EvalStatus::MissingOperator;
            parse.ops.push_back({Pending::Paren, nullptr, 0});
            break;
        case TokenKind::RightParen:
        case TokenKind::Comma:
            s = CloseOrNext(t, parse);
            break;
        case TokenKind::Colon:
            s = TernaryColon(parse);
            break;
        case TokenKind::Operator:
            s = PushOperator(t, parse);
            break;
        }
        if (s != EvalStatus::Ok)
            return s;
    }
    // Errors found after the last token point at the end of the formula.
    mErrorAt = formula.size();
    if (parse.expectOperand)
        return EvalStatus::MissingOperand;
    // A stop that never holds emits every pending entry, so a leftover Paren or Question turns
    // into its error in Emit.
    if ((s = PopUntil(parse, [](const Pending &) { return false; })) != EvalStatus::Ok)
        return s;
    // More than one tree left means some operands were never joined by an operator.
    if (parse.out.size() != 1)
        return EvalStatus::MissingOperator;
    mRoot = parse.out.back();
    return EvalStatus::Ok;
}

EvalStatus Evaluator::Eval(int index, const Resolver &resolver, bool asFloat, EvalValue &out) const
{
    // A node without an operator is a leaf.
    const Expr &e = mNodes[static_cast<size_t>(index)];
    if (!e.op) {
        EvalStatus s = EvalStatus::Ok;
        // A variable goes to the resolver first; only when it reports UnknownVariable, or there is
        // no resolver, are the constants tried, so a resolver can override them, while
        // VariableError passes through unchanged.
        if (!e.isVariable)
            out = e.number;
        else if ((s = resolver ? resolver(e.name, out) : EvalStatus::UnknownVariable) ==
                     EvalStatus::UnknownVariable &&
                 FindConstant(e.name, out))
            s = EvalStatus::Ok;
        // In float mode integer leaves are widened here, so every operator above sees doubles.
        if (asFloat && !out.isFloat)
            out = EvalValue::Float(static_cast<double>(out.i));
        return s;
    }
    EvalValue a[3];
    // The first operand is always evaluated because it decides what else is evaluated.
    EvalStatus s = Eval(e.args[0], resolver, asFloat, a[0]);
    if (s != EvalStatus::Ok)
        return s;
    switch (e.op->kind) {
    case OpKind::Ternary:
        // Only the chosen branch is evaluated, so lookups and errors in the other branch never
        // happen.
        return Eval(a[0].IsTrue() ? e.args[1] : e.args[2], resolver, asFloat, out);
    case OpKind::AndThen:
    case OpKind::OrElse:
        // AndThen with a false left side gives 0 and OrElse with a true left side gives 1 without
        // evaluating the right side; otherwise the result is the right side's truth as 0 or 1.
        if (a[0].IsTrue() == (e.op->kind == OpKind::OrElse)) {
            out = EvalValue::Int(a[0].IsTrue());
            return EvalStatus::Ok;
        }
        if ((s = Eval(e.args[1], resolver, asFloat, a[1])) != EvalStatus::Ok)
            return s;
        out = EvalValue::Int(a[1].IsTrue());
        return EvalStatus::Ok;
    default:
        // Other operators evaluate every remaining argument left to right and stop at the first
        // failure, before apply runs.
        for (int k = 1; k < e.argCount; ++k)
            if ((s = Eval(e.args[k], resolver, asFloat, a[k])) != EvalStatus::Ok)
                return s;
        return e.op->apply(a, e.argCount, out);
    }
}

EvalStatus Evaluator::Evaluate(const Resolver &resolver, EvalValue &out, bool asFloat) const
{
    // mRoot stays -1 until a Compile succeeds.
    if (mRoot < 0)
        return EvalStatus::EmptyExpression;
    return Eval(mRoot, resolver, asFloat, out);
}

std::vector<std::string> Evaluator::VariableNames() const
{
    std::vector<std::string> names;
    // Leaves enter mNodes in token order, so names come out in order of first use; the linear
    // search keeps each name once.
    for (const Expr &e : mNodes)
        if (e.isVariable && std::find(names.begin(), names.end(), e.name) == names.end())
            names.push_back(e.name);
    return names;
}

}  // namespace ky::gc
